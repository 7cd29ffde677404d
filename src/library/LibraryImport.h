#pragma once

#include "library/TrackRecord.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class AudioInformation2;
class TextTreeModel;

// Taking files into the library: their records go to "music.dat" in the data folder (a folder
// path ending with '/') and their artists and albums to the library tree. No widgets;
// user-interface thread only. Write failures throw TunviraError.
namespace LibraryImport {

// Appends the record unless "music.dat" holds its path, and adds its artist and album nodes.
void AddTrackToLibrary(const QString &dataFolder, TextTreeModel &tree, const TrackRecord &record);

struct AddResult {
    QList<TrackRecord> Added; // in the order of the files given
    QStringList Skipped;      // one readable reason for each file that could not be taken
};

// The files an add dialog returned. Unsupported extensions (compared in lower case) are passed
// over; a file that cannot be read or written is skipped, so one bad file does not cost the
// user the good ones after it.
AddResult AddFiles(const QStringList &files, const QString &dataFolder, TextTreeModel &tree,
                   AudioInformation2 &info);

// One file named on the command line; nothing for an unsupported extension. Throws
// TunviraError when the file cannot be read.
std::optional<TrackRecord> AddFile(const QString &path, const QString &dataFolder, TextTreeModel &tree,
                                   AudioInformation2 &info);

// Rescan: the files directly in `folder` whose extension is all lower or all upper case;
// unreadable files are passed over silently. Returns how many records were read. Their
// records are written at once; a failed write throws and leaves "music.dat" as it was.
int ScanFolder(const QString &folder, const QString &dataFolder, TextTreeModel &tree, AudioInformation2 &info);

// Appends the records to the queue "tp.dat" (created when missing), each unless its path is
// there.
void WriteQueue(const QString &dataFolder, const QList<TrackRecord> &records);

} // namespace LibraryImport
