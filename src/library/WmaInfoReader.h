#pragma once

#include <QString>

class QIODevice;

// What ReadWmaInfo finds in a WMA (ASF) file. Texts are cut to their stored capacities in
// bytes of the system code page: 127 (Description 254, WmaGenre 31).
struct WmaInfo {
    int Valid = 0; // -1 when the file was recognised
    QString Year;
    int Track = 0;
    QString WmaArtist, WmaTitle, WmaAlbum, Description, TypeThreeText, WmaGenre;
};

namespace WmaInfoReader {

// Walks the header objects of an ASF stream: the content description (title, author,
// copyright, description) and the extended content description (WM/AlbumTitle, WM/Year,
// WM/TrackNumber or else WM/Track, WM/Genre), and the older layout with one description
// object of typed entries. Input that is not ASF gives an empty record.
WmaInfo ParseHeader(QIODevice &device);

// Reads only; the file's attributes are left alone. A file that cannot be opened gives an
// empty record.
WmaInfo ReadWmaInfo(const QString &path);

} // namespace WmaInfoReader
