#pragma once

#include "library/TrackRecord.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// The record files of the library ("music.dat", "tp.dat", "fav.dat"): plain concatenations of
// 550-byte TrackRecords, no header, no count. A trailing fragment shorter than a record is
// ignored. Every function opens the file for one operation and closes it before returning.
// User-interface thread.
namespace TrackFile {

// Calls visit(record, number) for each whole record in file order (number counts from 1);
// visit returns false to stop. Throws TunviraError when the file cannot be opened.
void ScanTrackFile(const QString &path,
                   const std::function<bool(const TrackRecord &, int)> &visit);
std::vector<TrackRecord> ScanTrackFile(const QString &path);

// Appends the record when the file exists and holds no record with the same stored Path.
// Returns whether it was written. A path index kept beside the file ("<file>.idx", rebuilt
// whenever it does not match the file) spares re-reading the library on every add.
// A stray fragment at the end is overwritten so the new record starts on a record boundary.
// Throws TunviraError when the file exists but cannot be written.
bool AppendTrackIfAbsent(const QString &path, const TrackRecord &record);
// The same for many records in one open and one write (a folder scan): each record whose Path
// is neither in the file nor earlier in `records` is appended, in order. Returns how many were
// written; on a failed write none of them stays, and TunviraError is thrown.
int AppendTracksIfAbsent(const QString &path, const std::vector<TrackRecord> &records);

// Appends without looking for duplicates ("fav.dat" after the user confirmed one). Creates
// the file when missing.
void AppendTrack(const QString &path, const TrackRecord &record);

// Removes, for each path in order, the first record with that Path that no earlier path has
// claimed; paths with no such record are ignored. The kept records stay in their order. The
// file is rewritten into `scratchPath` and renamed over the original, so a failure at any
// point leaves the old file whole (the scratch file is then removed and TunviraError thrown).
// Returns the number of records removed.
int RemoveSelectedRecords(const QString &path, const QStringList &paths,
                          const QString &scratchPath);
// The same with the stored path bytes as keys (TrackRecord::Key), which also match paths
// that are not valid UTF-8.
int RemoveRecordsByKey(const QString &path, const QList<QByteArray> &keys,
                          const QString &scratchPath);

// Puts `record` in place of the first record whose key is `key`, keeping every record's place
// (rewritten through `scratchPath` like a removal). Returns the record it replaced, or nothing
// (and the file untouched) when no record has that key.
std::optional<TrackRecord> ReplaceRecordByKey(const QString &path, const QByteArray &key, const TrackRecord &record,
                                              const QString &scratchPath);

// Forgets the cached index of a file that was replaced by other means.
void InvalidateIndex(const QString &path);

} // namespace TrackFile
