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

// Rescan's reading: the records of the folder's files (sub-folders not entered) whose
// extension, unchanged, is a supported one in all-lower-case or all-upper-case form. A file
// that cannot be read is left out and the scan goes on.
std::vector<TrackRecord> ScanFolderRecords(const QString &folder, AudioInformation2 &info);

// Reads the file's tags with the reader for the (lower-cased) extension and fills a record:
// MP3/MP2 from ID3v1 (genre name through the 148-name list, 12 beyond it) or, without an ID3v1
// block, from ID3v2; OGG from the Vorbis comments, WMA from the ASF attributes, WAV through
// `info`, FLAC, M4A and Opus through the tag scan. Then the fallbacks: an empty
// artist is "Unknown Artist", an empty album "Unknown Album", an empty title the file name
// with its extension; every field cut to its capacity. Throws TunviraError when the reader
// cannot read the file.
TrackRecord BuildTrackRecord(const QString &path, const QString &extension, AudioInformation2 &info);

// Tag text as the library keeps it: control characters (line breaks among them) become
// blanks, and leading and trailing blanks go.
QString CleanTagText(const QString &text);

// The cleaning and fallbacks alone (the tag editor builds its record from its fields the same
// way).
TrackRecord WithFallbacks(TrackRecord record);

} // namespace TrackBuilder
