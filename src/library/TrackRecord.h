#pragma once

#include <QByteArray>
#include <QString>

// One library track as stored in "music.dat", "tp.dat" and "fav.dat": 550 bytes of five
// length-prefixed texts (Genre 10, Title 100, Artist 80, Album 100, Path 255 bytes of
// capacity). Path is the key and compares byte for byte, with case.
struct TrackRecord {
    static constexpr int kSize = 550;
    static constexpr int kGenreCapacity = 10;
    static constexpr int kTitleCapacity = 100;
    static constexpr int kArtistCapacity = 80;
    static constexpr int kAlbumCapacity = 100;
    static constexpr int kPathCapacity = 255;

    QString Genre;
    QString Title;
    QString Artist;
    QString Album;
    QString Path;
    // The path's bytes exactly as a record file held them; empty for a record built from
    // text. Records are matched by these, so a path that is not valid UTF-8 (written by
    // another tool) still finds its record. Not part of equality.
    QByteArray StoredPath = {};

    // Cuts every text to its capacity (on a character boundary) and returns the 550 bytes;
    // bytes after a text's length are zero. A StoredPath that still matches Path is written
    // back byte for byte.
    QByteArray Encode() const;
    // Reads the first 550 bytes of `bytes`; a length byte above the capacity is taken as the
    // capacity. The caller guarantees at least kSize bytes.
    static TrackRecord Decode(const char *bytes);
    // The stored (cut, encoded) form of Path, the key record files compare.
    static QByteArray KeyOf(const QString &path);
    // The key record files compare: StoredPath, else the stored form of Path.
    QByteArray Key() const;
    // Each text cut as it would be stored.
    TrackRecord Stored() const;

    bool operator==(const TrackRecord &o) const {
        return Genre == o.Genre && Title == o.Title && Artist == o.Artist && Album == o.Album && Path == o.Path;
    }
};
