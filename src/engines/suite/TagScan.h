#pragma once

#include <QString>

class QIODevice;

// The library's fast tag read for the tags its own readers do not cover: ID3v2 at the start of
// an MP3/MP2, the Vorbis comment of a FLAC or Opus file, the item list of an M4A. Only the tag
// bytes are read (located by walking the container's headers) and parsed in memory; no audio
// property is computed. Any thread; no state.
namespace TagScan {

struct Tags {
    QString Title, Artist, Album, Genre;
    bool Found = false; // the file carries such a tag at all
};

// Lower-case extensions with the dot: ".mp3", ".mp2", ".flac", ".m4a", ".opus".
bool CanRead(const QString &extension);

// Reads the tag of the file's format. A file of the format without a tag gives Found false.
// Throws TunviraError when the file cannot be opened or is not of the format its extension
// names (a damaged header, a size beyond what the file holds).
Tags ReadFile(const QString &path, const QString &extension);

// The same over an open device positioned anywhere; `name` only words the errors.
Tags Read(QIODevice &device, const QString &extension, const QString &name);

} // namespace TagScan
