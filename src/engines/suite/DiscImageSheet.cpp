/*
 * Finds the data files that a cue or toc sheet names and makes sure libcdio will reach them.
 * Prepare reads the sheet, extracts the names with the parser for its format, and resolves each
 * against the sheet's folder. If libcdio would find the data by itself, the original path is
 * returned with no stage. Otherwise a temporary folder receives a copy of the sheet and links to
 * the data, and the result shares ownership of that folder. Failures are thrown as TunviraError,
 * and a half-built stage is removed while the exception unwinds.
 */
#include "engines/suite/DiscImageSheet.h"

#include "core/TunviraError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVector>
#include <algorithm>
#include <cctype>

namespace DiscImageSheet {

namespace {

constexpr qint64 kMaxSheetBytes = 1 << 20; // a sheet of 99 tracks with CD-Text is a few kilobytes

struct Name {
    QString text;
    qsizetype from = 0, to = 0; // the quoted string in the sheet, quotes included (toc only)
};

QString Native(const QString &path) { return QDir::toNativeSeparators(path); }

// Sheets from other systems come in UTF-8 or in a Latin code page.
QString DecodeName(const QByteArray &bytes) {
    // Bytes that are not valid UTF-8 decode to the replacement character, which triggers the
    // Latin-1 reading: a lone 0xE9 becomes "é".
    const QString utf8 = QString::fromUtf8(bytes);
    return utf8.contains(QChar::ReplacementCharacter) ? QString::fromLatin1(bytes) : utf8;
}

QVector<Name> CueNames(const QByteArray &sheet) {
    QVector<Name> names;
    for (QByteArray line : sheet.split('\n')) {
        line = line.trimmed();
        // The size test comes first because line[4] is read after it. Requiring a blank there
        // keeps a longer word such as FILENAME from matching.
        if (line.size() < 5 || qstrnicmp(line.constData(), "FILE", 4) != 0 || (line[4] != ' ' && line[4] != '\t'))
            continue;
        const QByteArray rest = line.mid(5).trimmed();
        QByteArray name;
        if (rest.startsWith('"')) {
            const qsizetype end = rest.indexOf('"', 1);
            // In "a.bin" BINARY the closing quote is at 6, so 5 characters are taken from 1.
            // Without a closing quote, the rest of the line is the name.
            name = rest.mid(1, end < 0 ? -1 : end - 1);
        } else {
            // FILE name TYPE: an unquoted name ends before the last word.
            const qsizetype type = rest.lastIndexOf(' ') >= 0 ? rest.lastIndexOf(' ') : rest.lastIndexOf('\t');
            name = type > 0 ? rest.left(type).trimmed() : rest;
        }
        if (!name.isEmpty())
            names.push_back({DecodeName(name)});
    }
    return names;
}

// cdrdao's syntax: strings in double quotes with backslash escapes, comments from "//" to the
// end of the line, data files after FILE, AUDIOFILE and DATAFILE.
QVector<Name> TocNames(const QByteArray &sheet) {
    QVector<Name> names;
    // Holds the latest bare word. Blanks do not clear it, so the keyword is still there when the
    // quoted string after it begins.
    QByteArray word;
    const qsizetype n = sheet.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = sheet[i];
        if (c == '/' && i + 1 < n && sheet[i + 1] == '/') {
            while (i < n && sheet[i] != '\n')
                ++i;
            word.clear();
        } else if (c == '"') {
            const qsizetype from = i;
            QByteArray text;
            for (++i; i < n && sheet[i] != '"'; ++i) {
                if (sheet[i] == '\\' && i + 1 < n) {
                    ++i;
                    // An octal escape has up to three digits: \101 gives 64 + 0 + 1 = 65, "A". The
                    // digit loop stops one past the last digit, so the index steps back before the
                    // outer loop advances it. After a backslash, any other character is taken as
                    // it is, so an escaped quote does not end the string.
                    if (sheet[i] >= '0' && sheet[i] <= '7') {
                        int code = 0;
                        for (int k = 0; k < 3 && i < n && sheet[i] >= '0' && sheet[i] <= '7'; ++k, ++i)
                            code = code * 8 + (sheet[i] - '0');
                        --i;
                        text += char(code);
                        continue;
                    }
                }
                text += sheet[i];
            }
            // An unterminated string leaves i at n, so the end is clamped to the last byte to keep
            // the recorded range inside the sheet.
            if (word == "FILE" || word == "AUDIOFILE" || word == "DATAFILE")
                names.push_back({DecodeName(text), from, std::min(i, n - 1)});
            word.clear();
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            // A word character that follows a non-word character starts a new word, which drops
            // the previous one.
            if (i > 0 && !std::isalnum(static_cast<unsigned char>(sheet[i - 1])) && sheet[i - 1] != '_')
                word.clear();
            word += c;
        }
    }
    return names;
}

// Gives the path for a name in the sheet, whether or not it exists; Prepare does the check and
// reports it. The name is tried as written first, since a backslash can be an ordinary character
// in a file name.
QString Resolve(const QDir &folder, const QString &name) {
    const QString path = QFileInfo(name).isAbsolute() ? name : folder.filePath(name);
    if (!QFileInfo(path).isFile() && name.contains('\\')) {
        // Written on Windows: its folder separators.
        QString slashes = name;
        slashes.replace('\\', '/');
        const QString other = QFileInfo(slashes).isAbsolute() ? slashes : folder.filePath(slashes);
        if (QFileInfo(other).isFile())
            return other;
    }
    return path;
}

// Writes a path as a toc string, escaping the two characters that TocNames would otherwise read as
// the string's end or as an escape.
QByteArray Quoted(const QString &path) {
    QByteArray out = "\"";
    for (char c : QFile::encodeName(path)) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// The folder is deleted when the last shared pointer to it goes, so the pointer has to outlive the
// use of any path inside it.
std::shared_ptr<QTemporaryDir> NewStage(const QString &image) {
    auto stage = std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tunvira-disc-XXXXXX"));
    if (!stage->isValid())
        throw TunviraError(QStringLiteral("%1 cannot be opened: no temporary folder (%2).")
                               .arg(Native(image), stage->errorString()));
    return stage;
}

// The target is made absolute because a relative one would be looked up from the link's own
// folder.
void Link(const QString &target, const QString &link, const QString &image) {
    if (!QFile::link(QFileInfo(target).absoluteFilePath(), link))
        throw TunviraError(QStringLiteral("%1 cannot be opened: %2 cannot be linked in a temporary folder.")
                               .arg(Native(image), Native(target)));
}

void Write(const QString &path, const QByteArray &bytes, const QString &image) {
    QFile f(path);
    // Flushing here brings out a write error that closing the file in the destructor would not
    // report.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush())
        throw TunviraError(QStringLiteral("%1 cannot be opened: its copy in a temporary folder cannot be written.")
                               .arg(Native(image)));
}

} // namespace

QStringList DataFileNames(const QByteArray &sheet, bool toc) {
    QStringList out;
    for (const Name &n : toc ? TocNames(sheet) : CueNames(sheet))
        out << n.text;
    return out;
}

Prepared Prepare(const QString &imagePath) {
    const QFileInfo info(imagePath);
    if (!info.isFile())
        throw TunviraError(QStringLiteral("%1: the disc image does not exist.").arg(Native(info.absoluteFilePath())));
    const QString suffix = info.suffix();
    const bool toc = suffix.compare(QLatin1String("toc"), Qt::CaseInsensitive) == 0;
    const bool cue = suffix.compare(QLatin1String("cue"), Qt::CaseInsensitive) == 0;
    Prepared plain{info.absoluteFilePath(), nullptr};
    if (!toc && !cue)
        return plain;
    QFile f(imagePath);
    if (!f.open(QIODevice::ReadOnly))
        throw TunviraError(QStringLiteral("%1 cannot be read: %2").arg(Native(imagePath), f.errorString()));
    if (f.size() > kMaxSheetBytes)
        throw TunviraError(QStringLiteral("%1 is too large for a disc image's sheet.").arg(Native(imagePath)));
    const QByteArray sheet = f.readAll();
    const QVector<Name> names = toc ? TocNames(sheet) : CueNames(sheet);
    if (names.isEmpty())
        return plain; // libcdio says what it makes of it
    const QDir folder = info.absoluteDir();
    QStringList files;
    for (const Name &n : names) {
        const QString path = Resolve(folder, n.text);
        if (!QFileInfo(path).isFile())
            throw TunviraError(QStringLiteral("%1 names the data file \"%2\", which is missing: %3")
                                   .arg(Native(imagePath), n.text, Native(QFileInfo(path).absoluteFilePath())));
        files << QFileInfo(path).absoluteFilePath();
    }

    if (cue) {
        // Several FILE lines are accepted if they all resolve to the same path: two entries for
        // one file count 2 of 2, while two different files count 1 of 2 and are refused.
        if (files.size() > 1 && files.count(files[0]) != files.size())
            throw TunviraError(QStringLiteral("%1 names %2 data files; a disc image is read from one.")
                                   .arg(Native(imagePath))
                                   .arg(files.size()));
        // libcdio reads one data file: the sheet's name with "bin" (or "BIN") for "cue".
        const QString guess = suffix == QLatin1String("cue")   ? folder.filePath(info.completeBaseName() + ".bin")
                              : suffix == QLatin1String("CUE") ? folder.filePath(info.completeBaseName() + ".BIN")
                                                               : QString();
        // Canonical paths see through links. A missing guess gives an empty path, which cannot
        // equal that of files[0], already found to exist. A suffix in mixed case, such as "Cue",
        // has no guess and is staged.
        if (!guess.isEmpty() && QFileInfo(guess).canonicalFilePath() == QFileInfo(files[0]).canonicalFilePath())
            return plain;
        Prepared staged{QString(), NewStage(imagePath)};
        const QDir dir(staged.stage->path());
        Write(dir.filePath("disc.cue"), sheet, imagePath);
        Link(files[0], dir.filePath("disc.bin"), imagePath);
        staged.openPath = dir.filePath("disc.cue");
        return staged;
    }

    // One relative name is enough to stage the sheet, and then the absolute names are replaced by
    // links too.
    bool relative = false;
    for (const Name &n : names)
        relative = relative || !QFileInfo(n.text).isAbsolute();
    if (!relative)
        return plain;
    // libcdio opens a .toc's files from the working folder: the staged copy names them by
    // absolute links of plain names.
    Prepared staged{QString(), NewStage(imagePath)};
    const QDir dir(staged.stage->path());
    QByteArray rewritten;
    // First byte of the sheet not yet copied. For FILE "a.wav" at the start, the quotes are at 5
    // and 11: bytes 0 to 4 are copied, the quoted link is added, and copying resumes at 12. This
    // relies on the names being in sheet order.
    qsizetype at = 0;
    for (int i = 0; i < names.size(); ++i) {
        // Numbering by position gives a file named twice two separate links, so the second does
        // not collide with the first.
        const QString link = dir.filePath(QStringLiteral("data%1").arg(i + 1));
        Link(files[i], link, imagePath);
        rewritten += sheet.mid(at, names[i].from - at) + Quoted(link);
        at = names[i].to + 1;
    }
    rewritten += sheet.mid(at);
    Write(dir.filePath("disc.toc"), rewritten, imagePath);
    staged.openPath = dir.filePath("disc.toc");
    return staged;
}

} // namespace DiscImageSheet
