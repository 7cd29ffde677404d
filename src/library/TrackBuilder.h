#pragma once

#include "library/TrackRecord.h"

#include <QString>
#include <QStringList>
#include <vector>

class AudioInformation2;

namespace TrackBuilder {

// True for the extensions the library takes (".mp3", ".mp2", ".ogg", ".wma", ".wav", ".flac",
// ".m4a", ".opus"), given
// with the dot and already in the case the caller compares in.
bool Supported(const QString &extension);
// Rescan takes only all-lower-case or all-upper-case forms.
bool SupportedForScan(const QString &extension);

// The audio files Add file would take (extension compared lower-cased) in a folder and all its
// sub-folders, sorted by path within each folder. Links to folders are not followed, so a loop
// of links ends.
QStringList AudioFilesUnder(const QString &folder);

// Rescan's reading: the records of the folder's regular files (sub-folders not entered, FIFOs,
// sockets and devices never opened) whose extension, unchanged, is a supported one in
// all-lower-case or all-upper-case form; a name that is not valid UTF-8 is read by its bytes.
// A file that cannot be read is left out and the scan goes on.
std::vector<TrackRecord> ScanFolderRecords(const QString &folder, AudioInformation2 &info);

// Throws TunviraError naming what the path is when it is there but not a regular file (a FIFO,
// socket, device or folder), so that no reader opens it and waits forever.
void CheckRegularFile(const QString &path);

// Reads the file's tags with the reader for the (lower-cased) extension and fills a record:
// MP3/MP2 from ID3v1 (genre name through the 148-name list, 12 beyond it) or, without an ID3v1
// block, from ID3v2; OGG from the Vorbis comments, WMA from the ASF attributes, WAV through
// `info`, FLAC, M4A and Opus through the tag scan. Then the fallbacks: an empty
// artist is "Unknown Artist", an empty album "Unknown Album", an empty title the file name
// with its extension; every field cut to its capacity. Throws TunviraError when the reader
// cannot read the file or the path is not a regular file.
TrackRecord BuildTrackRecord(const QString &path, const QString &extension, AudioInformation2 &info);

// Tag text as the library keeps it: control characters (line breaks among them) become
// blanks, and leading and trailing blanks go.
QString CleanTagText(const QString &text);

// The same for a path given by its bytes (a name that is not valid UTF-8): the record keeps
// the bytes as its StoredPath and shows them as AnsiText decodes them. Unix only.
TrackRecord BuildTrackRecordFromBytes(const QByteArray &path, const QString &extension, AudioInformation2 &info);

// The audio files directly in `folder` whose names are not valid UTF-8, which a file dialog
// cannot offer; their names as AnsiText decodes them, sorted.
QStringList UnshownAudioNames(const QString &folder);

// The cleaning and fallbacks alone (the tag editor builds its record from its fields the same
// way).
TrackRecord WithFallbacks(TrackRecord record);

} // namespace TrackBuilder
