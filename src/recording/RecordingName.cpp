#include "recording/RecordingName.h"

#include "core/OutputFile.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>

namespace RecordingName {

namespace {

constexpr int kNameLimitBytes = 255;
// Room kept for the " (n)" that UniquePath may add, and for the hidden names the file is
// written, tagged and recovered under, so that none of them is refused as too long.
constexpr int kCounterReserve = 8 + OutputFile::kNameReserve;

bool Forbidden(QChar c) {
    static const QString kNine = QStringLiteral("*?|:\"/\\<>");
    return kNine.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f ||
           c.category() == QChar::Other_Control;
}

bool TrimmedAtEnds(QChar c) { return c == QLatin1Char('.') || c.isSpace(); }

bool DeviceName(const QString &name) {
    // Windows refuses these whatever the extension; recordings are often copied there.
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed().toLower();
    static const QStringList kDevices = {QStringLiteral("con"), QStringLiteral("prn"),
                                         QStringLiteral("aux"), QStringLiteral("nul")};
    if (kDevices.contains(base))
        return true;
    return base.size() == 4 && (base.startsWith(QLatin1String("com")) || base.startsWith(QLatin1String("lpt"))) &&
           base.at(3) >= QLatin1Char('1') && base.at(3) <= QLatin1Char('9');
}

// The longest prefix of `text` that ends on a character (grapheme) boundary and takes at most
// `bytes` bytes of UTF-8.
QString CutToBytes(const QString &text, int bytes) {
    if (text.toUtf8().size() <= bytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int last = 0;
    for (int at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        if (QStringView(text).left(at).toUtf8().size() > bytes)
            break;
        last = at;
    }
    return text.left(last);
}

} // namespace

QString DateTimeName(const QDateTime &now) { return now.toString(QStringLiteral("dd-MM-yyyy--HH;mm;ss")); }

QString CleanFileName(const QString &text, int reserveBytes) {
    QString name;
    name.reserve(text.size());
    for (QChar c : text)
        if (!Forbidden(c))
            name.append(c);
    auto trim = [&name] {
        qsizetype begin = 0, end = name.size();
        while (begin < end && TrimmedAtEnds(name.at(begin)))
            ++begin;
        while (end > begin && TrimmedAtEnds(name.at(end - 1)))
            --end;
        name = name.mid(begin, end - begin);
    };
    trim();
    if (name.isEmpty())
        return name;
    if (DeviceName(name)) {
        const qsizetype dot = name.indexOf(QLatin1Char('.'));
        name.insert(dot < 0 ? name.size() : dot, QLatin1Char('_'));
    }
    name = CutToBytes(name, kNameLimitBytes - std::max(reserveBytes, 0));
    trim(); // a cut may end on a blank or a dot
    return name;
}

QString ReplaceExtension(const QString &name, const QString &extension) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? name : name.left(dot)) + extension;
}

QString FileName(const Input &input) {
    QString raw;
    if (!input.cdTrackName.isEmpty()) {
        raw = input.cdTrackName;
    } else if (input.streamPlaying && input.naming == kFromStationName) {
        raw = input.streamTitle.isEmpty() ? QStringLiteral("temp") : input.streamTitle;
    } else if (input.streamPlaying && input.naming == kFromGenre) {
        raw = input.genre;
    }
    const int reserve = int(input.extension.toUtf8().size()) + kCounterReserve;
    QString stem = CleanFileName(raw, reserve);
    if (!stem.isEmpty()) {
        const QString named = ReplaceExtension(stem, input.extension);
        // A name that was all extension ("...mp3" -> ".mp3") is no name.
        if (named.size() > input.extension.size())
            return named;
    }
    return DateTimeName(input.now) + input.extension;
}

QString UniquePath(const QString &folder, const QString &name) {
    QString path = folder + name;
    if (!QFileInfo::exists(path))
        return path;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? name : name.left(dot);
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    for (int n = 2;; ++n) {
        path = folder + stem + QStringLiteral(" (%1)").arg(n) + extension;
        if (!QFileInfo::exists(path))
            return path;
    }
}

QString FormatTime(qint64 ms) {
    const qint64 s = std::max<qint64>(ms, 0) / 1000;
    const qint64 hours = s / 3600;
    const qint64 minutes = (s - hours * 3600) / 60;
    const qint64 seconds = s % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

} // namespace RecordingName
