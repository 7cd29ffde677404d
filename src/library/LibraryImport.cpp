/*
 * Turns audio files into track records, stores them in "music.dat" and then adds their artists and
 * albums to the tree. AddFiles and AddFile go through AddTrackToLibrary one file at a time, while
 * ScanFolder gathers the whole folder and writes once. The file is written before the tree
 * changes, so a failed write leaves no node without a record. WriteQueue touches only the queue
 * file.
 */
#include "library/LibraryImport.h"

#include "core/DataFolder.h"
#include "core/TunviraError.h"
#include "library/LibraryTree.h"
#include "library/TrackBuilder.h"
#include "library/TrackFile.h"

#include <QDir>
#include <QFileInfo>

namespace LibraryImport {

namespace {
// Only the last suffix counts: "a.b.MP3" gives ".mp3", and a name without a dot gives ".".
QString LowerExtension(const QString &path) { return QLatin1Char('.') + QFileInfo(path).suffix().toLower(); }
} // namespace

void AddTrackToLibrary(const QString &dataFolder, TextTreeModel &tree, const TrackRecord &record) {
    TrackFile::AppendTrackIfAbsent(dataFolder + QStringLiteral("music.dat"), record);
    LibraryTree::AddArtistNode(tree, record.Artist);
    LibraryTree::AddAlbumNode(tree, record.Album);
}

AddResult AddFiles(const QStringList &files, const QString &dataFolder, TextTreeModel &tree,
                   AudioInformation2 &info) {
    AddResult result;
    for (const QString &file : files) {
        const QString ext = LowerExtension(file);
        if (!TrackBuilder::Supported(ext))
            continue;
        try {
            const TrackRecord record = TrackBuilder::BuildTrackRecord(file, ext, info);
            AddTrackToLibrary(dataFolder, tree, record);
            // Reached only after the write succeeded; a track whose path "music.dat" already held
            // is listed too.
            result.Added.append(record);
        } catch (const TunviraError &e) {
            result.Skipped << e.Message();
        }
    }
    return result;
}

std::optional<TrackRecord> AddFile(const QString &path, const QString &dataFolder, TextTreeModel &tree,
                                   AudioInformation2 &info) {
    const QString ext = LowerExtension(path);
    if (!TrackBuilder::Supported(ext))
        return std::nullopt;
    // There is no catch here, unlike in AddFiles: the caller gets the TunviraError.
    const TrackRecord record = TrackBuilder::BuildTrackRecord(path, ext, info);
    AddTrackToLibrary(dataFolder, tree, record);
    return record;
}

int ScanFolder(const QString &folder, const QString &dataFolder, TextTreeModel &tree, AudioInformation2 &info) {
    const std::vector<TrackRecord> records = TrackBuilder::ScanFolderRecords(folder, info);
    // One write for the whole folder: a record per file would cost more than reading its tag.
    // A failed write is not skipped like an unreadable file; it reaches the error box.
    TrackFile::AppendTracksIfAbsent(dataFolder + QStringLiteral("music.dat"), records);
    LibraryTree::AddArtistAndAlbumNodes(tree, records);
    return int(records.size());
}

void WriteQueue(const QString &dataFolder, const QList<TrackRecord> &records) {
    const QString queue = dataFolder + QStringLiteral("tp.dat");
    DataFolder::EnsureFile(dataFolder, QStringLiteral("tp.dat"));
    // Records already in the queue stay, and a path that occurs twice in the list is queued once.
    for (const TrackRecord &record : records)
        TrackFile::AppendTrackIfAbsent(queue, record);
}

} // namespace LibraryImport
