#include "radio/StationDirectory.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace StationDirectory {

namespace {

QString Text(const QJsonObject &object, const char *key) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

struct Node {
    const char *genre;
    const char *sub; // nullptr: the genre node itself
};

// Directory tags (lower case, as users spell them there) onto the built-in tree's nodes.
const QHash<QString, Node> &TagTable() {
    static const QHash<QString, Node> table = [] {
        const struct {
            const char *tag;
            Node node;
        } rows[] = {
            {"alternative", {"Alternative", nullptr}}, {"indie", {"Alternative", nullptr}},
            {"college", {"Alternative", "College"}}, {"college radio", {"Alternative", "College"}},
            {"industrial", {"Alternative", "Industrial"}}, {"punk", {"Alternative", "Punk"}},
            {"hardcore", {"Alternative", "Hardcore"}}, {"ska", {"Alternative", "Ska"}},
            {"americana", {"Americana", nullptr}}, {"blues", {"Americana", "Blues"}},
            {"folk", {"Americana", "Folk"}}, {"cajun", {"Americana", "Cajun"}},
            {"bluegrass", {"Americana", "Bluegrass"}},
            {"classical", {"Classical", nullptr}},
            {"contemporary classical", {"Classical", "Contemporary"}}, {"opera", {"Classical", "Opera"}},
            {"symphonic", {"Classical", "Symphonic"}}, {"orchestra", {"Classical", "Symphonic"}},
            {"country", {"Country", nullptr}}, {"western swing", {"Country", "Western Swing"}},
            {"new country", {"Country", "New Country"}},
            {"electronic", {"Electronic", nullptr}}, {"electronica", {"Electronic", nullptr}},
            {"edm", {"Electronic", nullptr}}, {"dance", {"Electronic", nullptr}},
            {"ambient", {"Electronic", "Ambient"}}, {"chillout", {"Electronic", "Ambient"}},
            {"drum and bass", {"Electronic", "Drum and Bass"}}, {"drum & bass", {"Electronic", "Drum and Bass"}},
            {"dnb", {"Electronic", "Drum and Bass"}}, {"trance", {"Electronic", "Trance"}},
            {"techno", {"Electronic", "Techno"}}, {"house", {"Electronic", "House"}},
            {"deep house", {"Electronic", "House"}}, {"downtempo", {"Electronic", "Downtempo"}},
            {"lounge", {"Electronic", "Downtempo"}}, {"breakbeat", {"Electronic", "Breakbeat"}},
            {"acid jazz", {"Electronic", "Acid Jazz"}},
            {"hiphop", {"Hip-Hop/Rap", nullptr}}, {"hip-hop", {"Hip-Hop/Rap", nullptr}},
            {"hip hop", {"Hip-Hop/Rap", nullptr}}, {"rap", {"Hip-Hop/Rap", nullptr}},
            {"turntablism", {"Hip-Hop/Rap", "Turntablism"}}, {"old school", {"Hip-Hop/Rap", "Old School"}},
            {"jazz", {"Jazz", nullptr}}, {"latin jazz", {"Jazz", "Latin"}}, {"swing", {"Jazz", "Swing"}},
            {"big band", {"Jazz", "Big Band"}}, {"smooth jazz", {"Jazz", "Smooth"}},
            {"classic jazz", {"Jazz", "Classic"}},
            {"pop", {"Pop/Rock", "Pop"}}, {"rock", {"Pop/Rock", "Rock"}}, {"oldies", {"Pop/Rock", "Oldies"}},
            {"classic rock", {"Pop/Rock", "Classic"}}, {"80s", {"Pop/Rock", "80s"}},
            {"top 40", {"Pop/Rock", "Top40"}}, {"top40", {"Pop/Rock", "Top40"}}, {"hits", {"Pop/Rock", "Top40"}},
            {"charts", {"Pop/Rock", "Top40"}}, {"metal", {"Pop/Rock", "Metal"}},
            {"heavy metal", {"Pop/Rock", "Metal"}},
            {"soul", {"R&B/Soul", nullptr}}, {"rnb", {"R&B/Soul", nullptr}}, {"r&b", {"R&B/Soul", nullptr}},
            {"funk", {"R&B/Soul", "Funk"}}, {"urban", {"R&B/Soul", "Urban"}},
            {"christian", {"Spirritual", nullptr}}, {"gospel", {"Spirritual", "Gospel"}},
            {"christian rock", {"Spirritual", "Rock"}}, {"christian pop", {"Spirritual", "Pop"}},
            {"talk", {"Spoken", "Talk"}}, {"news", {"Spoken", "Talk"}}, {"comedy", {"Spoken", "Comedy"}},
            {"spoken word", {"Spoken", "Spoken Word"}}, {"audiobook", {"Spoken", "Spoken Word"}},
            {"world", {"World", nullptr}}, {"world music", {"World", nullptr}},
            {"reggae", {"World", "Reggae/Island"}}, {"african", {"World", "African"}},
            {"afrobeat", {"World", "African"}}, {"latin", {"World", "Latin"}}, {"salsa", {"World", "Latin"}},
            {"european", {"World", "European"}}, {"arabic", {"World", "Middle Eastern"}},
            {"middle eastern", {"World", "Middle Eastern"}}, {"asian", {"World", "Asian"}},
            {"eclectic", {"Other/Mixed", "Eclectic"}}, {"variety", {"Other/Mixed", "Eclectic"}},
            {"soundtrack", {"Other/Mixed", "Film/Show"}}, {"soundtracks", {"Other/Mixed", "Film/Show"}},
            {"film", {"Other/Mixed", "Film/Show"}}, {"instrumental", {"Other/Mixed", "Instrumental"}},
        };
        QHash<QString, Node> t;
        for (const auto &row : rows)
            t.insert(QString::fromLatin1(row.tag), row.node);
        return t;
    }();
    return table;
}

// An address a record can hold whole and the player can open: http(s), a host, nothing that
// would need cleaning first.
bool UsableAddress(const QString &text) {
    if (text.isEmpty() || !StationRecord::Fits(text, StationRecord::kStreamUrlCapacity))
        return false;
    for (const QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// Names end up in tree lines and list rows: no line breaks, tabs or other control characters.
QString CleanName(const QString &name) {
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name) {
        const QChar::Category cat = c.category();
        const bool control = cat == QChar::Other_Control || cat == QChar::Other_Format ||
                             cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph ||
                             cat == QChar::Other_NotAssigned;
        clean += control ? QChar(' ') : c;
    }
    return clean.simplified();
}

} // namespace

bool ParseStations(const QByteArray &bytes, std::vector<Listing> *stations, QString *error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("The answer is not JSON (%1 at byte %2).")
                     .arg(parseError.errorString())
                     .arg(parseError.offset);
        return false;
    }
    if (!document.isArray()) {
        *error = QStringLiteral("The answer is not a list of stations.");
        return false;
    }
    std::vector<Listing> out;
    const QJsonArray array = document.array();
    out.reserve(size_t(array.size()));
    for (const QJsonValue &value : array) {
        if (!value.isObject()) {
            *error = QStringLiteral("The answer is not a list of stations.");
            return false;
        }
        const QJsonObject object = value.toObject();
        Listing listing;
        listing.name = Text(object, "name");
        listing.url = Text(object, "url");
        listing.urlResolved = Text(object, "url_resolved");
        listing.homepage = Text(object, "homepage");
        listing.tags = Text(object, "tags");
        listing.codec = Text(object, "codec");
        const QJsonValue bitrate = object.value(QLatin1String("bitrate"));
        listing.bitrate = bitrate.isDouble() ? bitrate.toInt() : 0;
        if (listing.url.isEmpty() && listing.urlResolved.isEmpty())
            continue; // nothing to play
        out.push_back(std::move(listing));
    }
    *stations = std::move(out);
    return true;
}

QString GenreForTags(const QString &tags, const QString &fallback) {
    const QHash<QString, Node> &table = TagTable();
    const Node *genreOnly = nullptr;
    for (const QString &raw : tags.split(QLatin1Char(','))) {
        const auto hit = table.constFind(raw.trimmed().toLower());
        if (hit == table.constEnd())
            continue;
        if (hit->sub)
            return QStringLiteral("%1, %2").arg(QLatin1String(hit->genre), QLatin1String(hit->sub));
        if (!genreOnly)
            genreOnly = &*hit;
    }
    return genreOnly ? QString::fromLatin1(genreOnly->genre) : fallback;
}

std::optional<StationRecord> ToRecord(const Listing &listing, const QString &genre) {
    StationRecord record;
    if (UsableAddress(listing.urlResolved))
        record.StreamUrl = listing.urlResolved;
    else if (UsableAddress(listing.url))
        record.StreamUrl = listing.url;
    else
        return std::nullopt;
    record.Name = CleanName(listing.name);
    if (record.Name.isEmpty())
        return std::nullopt;
    if (UsableAddress(listing.homepage) &&
        StationRecord::Fits(listing.homepage, StationRecord::kHomeUrlCapacity))
        record.HomeUrl = listing.homepage;
    record.Genre = genre;
    // The record cuts the name to its 100 bytes on a character boundary; a cut that ends on a
    // blank is trimmed like every other name.
    StationRecord stored = StationRecord::FromBytes(record.ToBytes());
    stored.Name = stored.Name.trimmed();
    return stored;
}

const std::vector<Search> &Searches() {
    static const std::vector<Search> searches = {
        {"alternative", "Alternative"}, {"blues", "Americana, Blues"}, {"folk", "Americana, Folk"},
        {"classical", "Classical"},     {"country", "Country"},        {"electronic", "Electronic"},
        {"hiphop", "Hip-Hop/Rap"},      {"jazz", "Jazz"},              {"pop", "Pop/Rock, Pop"},
        {"rock", "Pop/Rock, Rock"},     {"soul", "R&B/Soul"},          {"christian", "Spirritual"},
        {"talk", "Spoken, Talk"},       {"reggae", "World, Reggae/Island"},
        {"world music", "World"},       {"eclectic", "Other/Mixed, Eclectic"},
    };
    return searches;
}

} // namespace StationDirectory
