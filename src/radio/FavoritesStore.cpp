/*
 * Adds to, clears and prunes two station files, building a StationFile for each operation so that
 * only the folder is kept between calls. Both adding methods check that the address fits, that the
 * file exists and that the station is not listed, and append last. The history matches on the
 * name, the favourites on the address.
 */
#include "radio/FavoritesStore.h"

#include "radio/StationQueries.h"

FavoritesStore::FavoritesStore(QString dataFolder) : m_dataFolder(std::move(dataFolder)) {}

std::optional<QString> FavoritesStore::EnterHistory(const StationRecord &record) {
    if (record.Name.isEmpty() && record.Genre.isEmpty() && record.HomeUrl.isEmpty())
        return std::nullopt;
    // A cut address would replay another stream; the history is kept without it.
    if (!StationQueries::FitsStationRecord(record.StreamUrl))
        return std::nullopt;
    StationFile history(m_dataFolder + StationQueries::kHistoryFile);
    if (!history.Exists())
        return std::nullopt;
    // Passing the record through its bytes gives the name as the file would hold it. Searching for
    // the full text of a name that gets cut would miss the stored entry and add it again.
    const QString storedName = StationRecord::FromBytes(record.ToBytes()).Name;
    if (history.Find(StationField::Name, storedName) >= 0)
        return std::nullopt;
    history.Append(record);
    return storedName;
}

void FavoritesStore::ClearHistory() { StationFile(m_dataFolder + StationQueries::kHistoryFile).Clear(); }

FavoritesStore::AddResult FavoritesStore::AddFavorite(const StationRecord &record,
                                                      const std::function<bool()> &confirm) {
    if (!StationQueries::FitsStationRecord(record.StreamUrl))
        return AddResult::AddressTooLong;
    StationFile favorites(m_dataFolder + StationQueries::kFavoritesFile);
    if (!favorites.Exists())
        return AddResult::NoFile;
    bool matched = false;
    favorites.Walk([&](const StationRecord &r) {
        if (r.StreamUrl != record.StreamUrl)
            return true;
        // Set before asking, so no answer can lead to an append. A missing confirm counts as false
        // and ends the walk at the first match.
        matched = true;
        return confirm && confirm();
    });
    if (matched)
        return AddResult::AlreadyListed;
    favorites.Append(record);
    return AddResult::Added;
}

int FavoritesStore::RemoveFavorites(const QStringList &streamUrls) {
    return StationFile(m_dataFolder + StationQueries::kFavoritesFile)
        .RemoveByStreamUrls(streamUrls, m_dataFolder + QStringLiteral("temp.dat"));
}
