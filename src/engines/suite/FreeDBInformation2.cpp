/*
 * Parses the text answers of a CDDB server into matches and disc entries. The code on the first
 * line decides whether and how the rest is read, and lists run up to a lone dot or the end of the
 * answer. Titles and the other disc texts pass through CleanDiscText as their last step, while a
 * match's category and disc id are handed on unchanged.
 */
#include "engines/suite/FreeDBInformation2.h"

#include <QMap>

namespace {

// The entry's own escapes: \n and \t stand for a line break and a tab (a blank in a one-line
// text), \\ for a backslash.
QString Unescape(const QString &value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // One pass from left to right, so an escaped backslash followed by n stays a backslash and
        // an n. A lone backslash at the very end is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        // A blank keeps the words apart; CleanDiscText would drop a real line break and join them.
        if (next == 'n' || next == 't')
            out += ' ';
        else if (next == '\\')
            out += '\\';
        else
            out.append(QLatin1Char('\\')).append(next);
    }
    return out;
}

QList<QByteArray> Lines(const QByteArray &answer) {
    QList<QByteArray> lines = answer.split('\n');
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

} // namespace

namespace Cddb {

int StatusCode(const QByteArray &answer) {
    if (answer.size() < 3)
        return -1;
    for (int i = 0; i < 3; ++i)
        if (answer[i] < '0' || answer[i] > '9')
            return -1;
    // An answer starting with 2000 or 200x is refused, while a bare 200 is accepted.
    if (answer.size() > 3 && answer[3] != ' ' && answer[3] != '\r' && answer[3] != '\n')
        return -1;
    return answer.left(3).toInt();
}

QVector<CddbMatch> ParseQueryAnswer(const QByteArray &answer, int *codeOut) {
    const int code = StatusCode(answer);
    if (codeOut)
        *codeOut = code;
    QVector<CddbMatch> matches;
    const QList<QByteArray> lines = Lines(answer);
    auto parse = [&](const QByteArray &line) {
        // category discid title...
        const QString text = QString::fromUtf8(line);
        const QStringList parts = text.split(' ');
        if (parts.size() < 2 || parts[0].isEmpty() || parts[1].isEmpty())
            return;
        // The split also cut the title at its blanks, so it is joined again from the third part
        // on.
        matches.push_back({parts[0], parts[1], CleanDiscText(parts.mid(2).join(' '))});
    };
    if (code == 200 && !lines.isEmpty()) {
        // Skips the code and the blank after it; a bare 200 leaves an empty text, which gives no
        // match.
        parse(lines[0].mid(4));
    } else if (code == 210 || code == 211) {
        for (int i = 1; i < lines.size() && lines[i] != "."; ++i)
            parse(lines[i]);
    }
    return matches;
}

// When the result is false, `disc` keeps its old content.
bool ParseReadAnswer(const QByteArray &answer, int tracks, CddbDisc *disc) {
    if (StatusCode(answer) != 210 || tracks < 0)
        return false;
    QString dtitle;
    QMap<int, QString> titles, extras;
    QString genre, year;
    const QList<QByteArray> lines = Lines(answer);
    for (int i = 1; i < lines.size() && lines[i] != "."; ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        if (line.startsWith('#'))
            continue;
        const int eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        // Long values continue on further lines with the same key.
        auto numbered = [&](const QString &prefix, QMap<int, QString> &into) {
            if (!key.startsWith(prefix))
                return;
            bool ok = false;
            // Track numbers start at 0: with 10 tracks, TTITLE9 is kept and TTITLE10 ignored.
            const int n = key.mid(prefix.size()).toInt(&ok);
            if (ok && n >= 0 && n < tracks)
                into[n] += value;
        };
        if (key == "DTITLE")
            dtitle += value;
        else if (key == "DGENRE")
            genre += value;
        else if (key == "DYEAR")
            year += value;
        else if (key.startsWith("TTITLE"))
            numbered(QStringLiteral("TTITLE"), titles);
        else if (key.startsWith("EXTT"))
            numbered(QStringLiteral("EXTT"), extras);
    }
    if (dtitle.isEmpty())
        return false;
    CddbDisc out;
    // Unescaped after the joining, as a line end may fall inside an escape.
    dtitle = Unescape(dtitle);
    const int slash = dtitle.indexOf(QStringLiteral(" / "));
    // The first separator counts: "A / B / C" gives artist A and album "B / C". Without one, both
    // get the whole text.
    out.artist = CleanDiscText(slash >= 0 ? dtitle.left(slash) : dtitle);
    out.album = CleanDiscText(slash >= 0 ? dtitle.mid(slash + 3) : dtitle);
    out.genre = CleanDiscText(Unescape(genre));
    out.year = CleanDiscText(year);
    // value(t) is empty for a missing track, so both lists get exactly `tracks` entries.
    for (int t = 0; t < tracks; ++t) {
        out.titles << CleanDiscText(Unescape(titles.value(t)));
        out.extras << CleanDiscText(Unescape(extras.value(t)));
    }
    *disc = out;
    return true;
}

QString DiscIdText(quint32 discId) { return QStringLiteral("%1").arg(discId, 8, 16, QChar('0')); }

} // namespace Cddb

QString CleanDiscText(const QString &text) {
    QString clean = text;
    clean.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    clean = clean.trimmed().left(255);
    // The cut at 255 counts UTF-16 units and may split a surrogate pair; the stray half is
    // dropped.
    if (!clean.isEmpty() && clean.back().isHighSurrogate())
        clean.chop(1);
    return clean;
}
