/*
 * Converts a track between texts and a fixed-size record in which each field is a length byte
 * followed by its bytes at a fixed offset. Encode fills zeroed bytes field by field, and Decode
 * reads them back through RawAt. The path's original bytes travel beside its text and serve for
 * writing and as the key while they still decode to Path.
 */
#include "library/TrackRecord.h"

#include "core/AnsiText.h"

namespace {

struct Field {
    int offset;
    int capacity;
};
// Each offset is the previous one plus a length byte and the capacity: 0 + 1 + 10 = 11, 11 + 1 +
// 100 = 112, and the last field ends at 294 + 1 + 255 = 550.
constexpr Field kGenre{0, TrackRecord::kGenreCapacity};
constexpr Field kTitle{11, TrackRecord::kTitleCapacity};
constexpr Field kArtist{112, TrackRecord::kArtistCapacity};
constexpr Field kAlbum{193, TrackRecord::kAlbumCapacity};
constexpr Field kPath{294, TrackRecord::kPathCapacity};

void Put(QByteArray &out, Field field, const QString &text) {
    const QByteArray bytes = AnsiText::Encode(text, field.capacity);
    out[field.offset] = char(bytes.size());
    out.replace(field.offset + 1, bytes.size(), bytes);
}

QByteArray RawAt(const char *bytes, Field field) {
    // Read as unsigned, since a path of 200 bytes would give a negative length where char is
    // signed.
    const int length = std::min<int>(static_cast<unsigned char>(bytes[field.offset]), field.capacity);
    return QByteArray(bytes + field.offset + 1, length);
}

} // namespace

QByteArray TrackRecord::Encode() const {
    QByteArray out(kSize, '\0');
    Put(out, kGenre, Genre);
    Put(out, kTitle, Title);
    Put(out, kArtist, Artist);
    Put(out, kAlbum, Album);
    // Once Path has been changed, the old bytes no longer decode to it and the new text is encoded
    // instead.
    if (!StoredPath.isEmpty() && AnsiText::Decode(StoredPath) == Path) {
        const QByteArray bytes = StoredPath.left(kPathCapacity);
        out[kPath.offset] = char(bytes.size());
        out.replace(kPath.offset + 1, bytes.size(), bytes);
    } else {
        Put(out, kPath, Path);
    }
    return out;
}

TrackRecord TrackRecord::Decode(const char *bytes) {
    TrackRecord r;
    r.Genre = AnsiText::Decode(RawAt(bytes, kGenre));
    r.Title = AnsiText::Decode(RawAt(bytes, kTitle));
    r.Artist = AnsiText::Decode(RawAt(bytes, kArtist));
    r.Album = AnsiText::Decode(RawAt(bytes, kAlbum));
    r.StoredPath = RawAt(bytes, kPath);
    r.Path = AnsiText::Decode(r.StoredPath);
    return r;
}

QByteArray TrackRecord::KeyOf(const QString &path) { return AnsiText::Encode(path, kPathCapacity); }

QByteArray TrackRecord::Key() const {
    return !StoredPath.isEmpty() && AnsiText::Decode(StoredPath) == Path ? StoredPath : KeyOf(Path);
}

TrackRecord TrackRecord::Stored() const { return Decode(Encode().constData()); }
