/*
 * Maps between ID3v1 genre numbers and their names through one fixed table. An entry's position is
 * its number, and Count, Name and IndexOf all work from that table, so they need no setup and keep
 * no state.
 */
#include "engines/suite/Genres.h"

namespace {

// The ID3v1 genre numbers 0..147 with the names Tunvira shows and stores.
const char *const kGenres[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "Alternative Rock", "Bass", "Soul",
    "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    "Native US", "Cabaret", "New Wave", "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi",
    "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebop", "Latin", "Revival",
    "Celtic", "Bluegrass", "Avant-garde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humor",
    "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella",
    "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie",
    "Britpop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary C", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "JPop", "SynthPop",
};
// Stops the build when a name is added or lost by mistake. It cannot notice a changed order, which
// would shift the numbers: index 7 has to stay Hip-Hop and 17 Rock.
static_assert(sizeof(kGenres) / sizeof(kGenres[0]) == 148);

} // namespace

int Genres::Count() { return int(sizeof(kGenres) / sizeof(kGenres[0])); }

// Both ends are checked before the table is read, so a -1 from IndexOf can be passed straight in
// and gives an empty string.
QString Genres::Name(int index) {
    return index >= 0 && index < Count() ? QString::fromLatin1(kGenres[index]) : QString();
}

// Walks the table from the start and returns the first match: " hip-hop " is trimmed, compared
// without case and gives 7.
int Genres::IndexOf(const QString &name) {
    const QString wanted = name.trimmed();
    // An empty or blank name ends here with the same -1 as an unknown one.
    if (wanted.isEmpty())
        return -1;
    for (int i = 0; i < Count(); ++i)
        if (wanted.compare(QLatin1String(kGenres[i]), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}
