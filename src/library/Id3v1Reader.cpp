#include "library/Id3v1Reader.h"

#include "core/AnsiText.h"
#include "core/TunviraError.h"

#include <QFile>

namespace Id3v1 {

namespace {

const char *const kGenres[kGenreCount] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical",
    "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise",
    "Alternative Rock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic",
    "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40",
    "Christian Rap", "Pop/Funk", "Jungle", "Native US", "Cabaret", "New Wave", "Psychedelic",
    "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka",
    "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock", "National Folk",
    "Swing", "Fast Fusion", "Bebop", "Latin", "Revival", "Celtic", "Bluegrass", "Avant-garde",
    "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock",
    "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humor", "Speech", "Chanson", "Opera",
    "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire",
    "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad",
    "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella", "Euro-House",
    "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie", "Britpop",
    "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta", "Heavy Metal", "Black Metal",
    "Crossover", "Contemporary C", "Christian Rock", "Merengue", "Salsa", "Thrash Metal",
    "Anime", "JPop", "SynthPop",
};

QString Field(const QByteArray &block, int offset, int size) {
    QByteArray bytes = block.mid(offset, size);
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return AnsiText::Decode(bytes);
}

} // namespace

Id3v1Tag Parse(const QByteArray &block) {
    Id3v1Tag tag;
    if (block.size() != kBlockSize || !block.startsWith("TAG"))
        return tag;
    tag.Title = Field(block, 3, 30);
    tag.Artist = Field(block, 33, 30);
    tag.Album = Field(block, 63, 30);
    tag.Year = Field(block, 93, 4).trimmed().toInt();
    // Version 1.1: a zero before the last comment byte makes that byte the track number.
    if (block[125] == '\0') {
        tag.Comment = Field(block, 97, 28);
        tag.Track = static_cast<unsigned char>(block[126]);
    } else {
        tag.Comment = Field(block, 97, 30);
    }
    tag.Genre = static_cast<unsigned char>(block[127]);
    return tag;
}

Id3v1Tag ReadId3v1(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TunviraError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    const qint64 size = file.size();
    if (size < kBlockSize || !file.seek(size - kBlockSize))
        return {};
    return Parse(file.read(kBlockSize));
}

QString GenreName(int number) {
    if (number < 0 || number >= kGenreCount)
        number = kFallbackGenre;
    return QString::fromLatin1(kGenres[number]);
}

} // namespace Id3v1
