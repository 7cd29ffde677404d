// A station directory's search answer comes from a server on the internet. Parsing any bytes is
// safe, and whatever becomes a record fits it whole: the address is never cut, the name holds
// no character that could break a tree line or a list row, the genre fits its field.
#include "radio/StationDirectory.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    std::vector<StationDirectory::Listing> listings;
    QString error;
    const bool parsed = StationDirectory::ParseStations(bytes, &listings, &error);
    FUZZ_CHECK(parsed == error.isEmpty());
    for (const StationDirectory::Listing &listing : listings) {
        const QString genre = StationDirectory::GenreForTags(listing.tags, QStringLiteral("Other/Mixed"));
        FUZZ_CHECK(StationRecord::Fits(genre, StationRecord::kGenreCapacity));
        const auto record = StationDirectory::ToRecord(listing, genre);
        if (!record)
            continue;
        FUZZ_CHECK(record->StreamUrl == listing.urlResolved || record->StreamUrl == listing.url);
        FUZZ_CHECK(StationRecord::Fits(record->StreamUrl, StationRecord::kStreamUrlCapacity));
        FUZZ_CHECK(record->HomeUrl.isEmpty() || record->HomeUrl == listing.homepage);
        FUZZ_CHECK(!record->Name.isEmpty() && record->Name == record->Name.trimmed());
        for (const QChar c : record->Name)
            FUZZ_CHECK(c.category() != QChar::Other_Control && c != QChar::LineSeparator);
        FUZZ_CHECK(StationRecord::FromBytes(record->ToBytes()) == *record);
    }
    return 0;
}
