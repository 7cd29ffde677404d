#pragma once

#include "radio/StationFile.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// The public community station directory: its JSON station search answers and the mapping of
// its stations onto station records under the station tree's genres.
namespace StationDirectory {

// One station of a search answer, the fields Tunvira uses; texts as the directory gave them.
struct Listing {
    QString name;
    QString url;         // the address the station registered (may be a playlist)
    QString urlResolved; // the stream behind it, when the directory resolved it
    QString homepage;
    QString tags;        // comma-separated, free text
    QString codec;
    int bitrate = 0;
};

// Parses the answer of /json/stations/search: an array of objects. False with `error` for bytes
// that are not JSON or JSON of another shape; an object whose fields have the wrong types is
// skipped, not fatal. Nothing in it trusts the bytes.
bool ParseStations(const QByteArray &bytes, std::vector<Listing> *stations, QString *error);

// The station tree genre for a station's tags: "Genre, Sub-genre" when a tag names a sub-genre,
// "Genre" when one names only a genre, else `fallback`. Both texts are node texts of the
// built-in tree, so the station shows under both nodes.
QString GenreForTags(const QString &tags, const QString &fallback);

// The record for a listing, or nothing when it cannot be stored whole: no usable http(s)
// address that fits its field (a cut address would name another stream), or no name. The
// resolved stream is preferred; the name is cleaned of control characters and cut to its
// field; a home page that does not fit is left out.
std::optional<StationRecord> ToRecord(const Listing &listing, const QString &genre);

// One search of the update: the directory tag asked for and the genre its stations fall back to.
struct Search {
    QString tag;
    QString genre;
};
const std::vector<Search> &Searches();

// Biggest answer accepted, in bytes; a search of `limit` stations is a few kilobytes each.
constexpr qsizetype kMaxAnswerBytes = 4 << 20;

// Most stations "radio.dat" may hold after an update (2.3 MB); an update that would go past
// it is refused whole. Sixteen searches at the largest limit (500) stay below it.
constexpr qsizetype kMaxStationsAfterUpdate = 10000;

} // namespace StationDirectory
