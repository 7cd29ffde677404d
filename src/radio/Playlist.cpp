/*
 * Turns the bytes of an M3U or PLS playlist into a list of web addresses. Parse sorts the lines
 * into numbered PLS entries, lines to ignore and plain M3U entries, and Entry resolves relative
 * ones against the base and drops what is not http or https with a host. The two kinds are
 * collected apart, because one PLS mark on any line makes the result PLS entries only.
 */
#include "radio/Playlist.h"

#include <QRegularExpression>
#include <map>

namespace Playlist {

namespace {

bool WebAddress(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// An entry as a web address, or empty.
QString Entry(const QString &text, const QUrl &base) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    QUrl url(trimmed, QUrl::StrictMode);
    if (url.isRelative()) {
        // Only what reads as a path is a relative entry; any other text is no address.
        static const QRegularExpression path(QStringLiteral("^[A-Za-z0-9._~!$&'()*+,;=:@%/?#-]+$"));
        // The pattern allows no spaces, so a line of prose such as "not found" is not resolved
        // into an address.
        if (!base.isValid() || !path.match(trimmed).hasMatch())
            return {};
        url = base.resolved(url);
    }
    return WebAddress(url) ? url.toString(QUrl::FullyEncoded) : QString();
}

} // namespace

bool IsPlaylistAddress(const QString &address) {
    // Only the path is looked at, so a query after ".m3u" does not hide the ending.
    const QString path = QUrl(address.trimmed()).path().toLower();
    return path.endsWith(QLatin1String(".m3u")) || path.endsWith(QLatin1String(".m3u8")) ||
           path.endsWith(QLatin1String(".pls"));
}

QStringList Parse(const QByteArray &bytes, const QUrl &base) {
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // Nine digits at most keep the number within an int, as 999999999 is below 2147483647.
    static const QRegularExpression plsFile(QStringLiteral("^\\s*file(\\d{1,9})\\s*=(.*)$"),
                                            QRegularExpression::CaseInsensitiveOption);

    // Sorted by entry number, with equal numbers in file order: File2 listed before File1 still
    // comes out second.
    std::multimap<int, QString> plsEntries;
    QStringList m3uEntries;
    bool pls = false;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("#EXT-X-"), Qt::CaseInsensitive))
            return {}; // a segment list of a live HTTP stream, not stations
        if (trimmed.compare(QLatin1String("[playlist]"), Qt::CaseInsensitive) == 0) {
            pls = true;
            continue;
        }
        if (const QRegularExpressionMatch m = plsFile.match(line); m.hasMatch()) {
            // Set even when the address is rejected, so stray plain lines are not used in its
            // place.
            pls = true;
            const QString entry = Entry(m.captured(2), base);
            if (!entry.isEmpty())
                plsEntries.emplace(m.captured(1).toInt(), entry);
            continue;
        }
        // A line with "=" is taken for a key unless it contains "://", since a stream address may
        // carry a query.
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1Char('[')) ||
            (trimmed.contains(QLatin1Char('=')) && !trimmed.contains(QLatin1String("://"))))
            continue; // comments, EXTINF lines, PLS keys such as Title1= or NumberOfEntries=
        const QString entry = Entry(trimmed, base);
        if (!entry.isEmpty())
            m3uEntries << entry;
    }
    QStringList entries;
    if (pls) {
        for (const auto &[number, entry] : plsEntries)
            entries << entry;
    } else {
        entries = m3uEntries;
    }
    // Cut after the sorting, so the PLS entries that stay are those with the lowest numbers.
    if (entries.size() > kMaxEntries)
        entries.resize(kMaxEntries);
    return entries;
}

} // namespace Playlist
