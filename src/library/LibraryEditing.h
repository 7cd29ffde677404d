#pragma once

#include "library/TrackRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

class TextTreeModel;

// The record-file side of the library editing commands. The data folder is a path ending
// with '/'. No widgets; user-interface thread only. Failures throw TunviraError.
namespace LibraryEditing {

// Removes the records with these keys (TrackRecord::Key) from `file` ("music.dat", "fav.dat"
// in the data folder), rewriting through the scratch file "temp.dat".
void RemoveTracks(const QString &dataFolder, const QString &file, const QList<QByteArray> &keys);

// After tracks left "music.dat": the artist and album nodes that no record carries any more
// go. Each artist/album pair is looked up once.
void PruneOrphans(const QString &dataFolder, TextTreeModel &tree, const QList<TrackRecord> &removed);

// The tag editor's new entry for a track: it takes the place of the record with `key` in
// "music.dat" (appended when there is none), its artist and album get their nodes, and the
// nodes of the old artist and album go when no record carries them any more.
void ReplaceTrack(const QString &dataFolder, TextTreeModel &tree, const QByteArray &key, const TrackRecord &record);

// Appends the record to "fav.dat" (created when missing). When a record with the same path
// is there, confirm is asked first and a false answer leaves the file as it was. Returns
// whether it was written.
bool AddFavorite(const QString &dataFolder, const TrackRecord &record, const std::function<bool()> &confirm);

// Whether the file a stored path names is there; asked with the stored bytes, so a name that
// is not UTF-8 is found too.
bool StoredFileExists(const QByteArray &key);

} // namespace LibraryEditing
