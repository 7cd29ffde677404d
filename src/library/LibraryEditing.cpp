/*
 * Changes the record files first and the library tree second, because pruning a node depends on
 * what "music.dat" still holds. RemoveTracks rewrites only the file, and PruneOrphans is the
 * separate second step for the records it removed. ReplaceTrack does both steps itself;
 * AddFavorite leaves the tree alone.
 */
#include "library/LibraryEditing.h"

#include "core/AnsiText.h"
#include "core/DataFolder.h"
#include "library/LibraryTree.h"
#include "library/TrackFile.h"

#include <QFileInfo>
#include <QPair>
#include <QSet>
#include <optional>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace LibraryEditing {

void RemoveTracks(const QString &dataFolder, const QString &file, const QList<QByteArray> &keys) {
    TrackFile::RemoveRecordsByKey(dataFolder + file, keys, dataFolder + QStringLiteral("temp.dat"));
}

void PruneOrphans(const QString &dataFolder, TextTreeModel &tree, const QList<TrackRecord> &removed) {
    const QString music = dataFolder + QStringLiteral("music.dat");
    QSet<QPair<QString, QString>> done;
    for (const TrackRecord &r : removed) {
        const QPair<QString, QString> key(r.Artist, r.Album);
        if (done.contains(key))
            continue;
        done.insert(key);
        LibraryTree::PruneOrphans(tree, music, key.first, key.second);
    }
}

void ReplaceTrack(const QString &dataFolder, TextTreeModel &tree, const QByteArray &key, const TrackRecord &record) {
    const QString music = dataFolder + QStringLiteral("music.dat");
    const std::optional<TrackRecord> old =
        TrackFile::ReplaceRecordByKey(music, key, record, dataFolder + QStringLiteral("temp.dat"));
    // Without a record under the key the entry is appended, unless its path is already there.
    if (!old)
        TrackFile::AppendTrackIfAbsent(music, record);
    LibraryTree::AddArtistNode(tree, record.Artist);
    LibraryTree::AddAlbumNode(tree, record.Album);
    // If only the album changed, from X to Y under one artist, the artist node stays, since the
    // new record in the file still carries it.
    if (old && (old->Artist != record.Artist || old->Album != record.Album))
        LibraryTree::PruneOrphans(tree, music, old->Artist, old->Album);
}

bool AddFavorite(const QString &dataFolder, const TrackRecord &record, const std::function<bool()> &confirm) {
    const QString fav = dataFolder + QStringLiteral("fav.dat");
    DataFolder::EnsureFile(dataFolder, QStringLiteral("fav.dat"));
    bool present = false;
    TrackFile::ScanTrackFile(fav, [&](const TrackRecord &r, int) {
        // Returning false ends the scan at the first match; if it went on, the next record would
        // set present back to false.
        present = r.Path == record.Path;
        return !present;
    });
    // With no confirm function a duplicate counts as refused.
    if (present && !(confirm && confirm()))
        return false;
    TrackFile::AppendTrack(fav, record);
    return true;
}

bool StoredFileExists(const QByteArray &key) {
#ifdef Q_OS_UNIX
    // F_OK asks only whether the file exists, not whether it may be read.
    return ::access(key.constData(), F_OK) == 0;
#else
    return QFileInfo::exists(AnsiText::Decode(key));
#endif
}

} // namespace LibraryEditing
