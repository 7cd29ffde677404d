/*
 * Turns a tree node or a search text into a record file and a test, and reads the records that
 * pass. ForNode and SearchTest only build the test; Load applies it during one scan of the file.
 * The tests own copies of their search texts, so they can outlive the call that made them.
 */
#include "library/LibraryQueries.h"

#include "core/SearchText.h"
#include "library/TrackFile.h"

using LibraryTree::NodeKind;

namespace LibraryQueries {

namespace {
const QString kMusicFile = QStringLiteral("music.dat");
} // namespace

std::optional<NodeList> ForNode(NodeKind kind, const QString &caption) {
    const QString needle = caption.trimmed().toLower();
    switch (kind) {
    case NodeKind::AllTitle:
        return NodeList{kMusicFile, {}};
    case NodeKind::Album:
        // Containment, not equality: the caption "Ann" also lists "Joanna". An empty caption would
        // pass every record.
        return NodeList{kMusicFile, [needle](const TrackRecord &r) { return r.Album.toLower().contains(needle); }};
    case NodeKind::Artist:
        return NodeList{kMusicFile, [needle](const TrackRecord &r) { return r.Artist.toLower().contains(needle); }};
    case NodeKind::Letter:
        if (needle == QLatin1String("extra"))
            return NodeList{kMusicFile, [](const TrackRecord &r) {
                                // An empty title yields the null character, which lies below 'a',
                                // so untitled tracks are listed here. A title starting with "É"
                                // lands here as well, because é lies above 'z'.
                                const QChar first = r.Title.isEmpty() ? QChar() : r.Title[0].toLower();
                                return !(first >= QLatin1Char('a') && first <= QLatin1Char('z'));
                            }};
        return NodeList{kMusicFile, [needle](const TrackRecord &r) {
                            return !r.Title.isEmpty() && QString(r.Title[0].toLower()) == needle;
                        }};
    case NodeKind::Favorites:
        return NodeList{QStringLiteral("fav.dat"), {}};
    default:
        return std::nullopt;
    }
}

TrackTest SearchTest(int mode, const QString &text) {
    // The query is prepared once and kept in the closure, not rebuilt for each record. A mode
    // other than 0 searches the titles.
    return [mode, query = SearchQuery(text)](const TrackRecord &r) { return query.Matches(mode == 0 ? r.Genre : r.Title); };
}

QList<TrackRecord> Load(const QString &file, const TrackTest &test) {
    QList<TrackRecord> records;
    TrackFile::ScanTrackFile(file, [&](const TrackRecord &r, int) {
        // The test must be checked first, as calling an empty std::function throws.
        if (!test || test(r))
            records.append(r);
        return true;
    });
    return records;
}

} // namespace LibraryQueries
