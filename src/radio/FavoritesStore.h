#pragma once

#include "radio/StationFile.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The listener's own station lists in the data folder: the history of stations played
// ("history.dat") and the favourites ("favorites.dat"). No widgets; the caller asks the user
// and keeps the station tree. User-interface thread only; file failures throw TunviraError.
class FavoritesStore {
public:
    // dataFolder ends with '/'.
    explicit FavoritesStore(QString dataFolder);

    // Enters a station left for another into the history, unless it has no name, genre or
    // home page, its address would be cut, the file is missing, or a station of that name
    // (as stored) is there. Returns the stored name, which the "History" node shows.
    std::optional<QString> EnterHistory(const StationRecord &record);
    // Leaves "history.dat" empty (created when missing).
    void ClearHistory();

    enum class AddResult { Added, AlreadyListed, AddressTooLong, NoFile };
    // Appends the station unless its address is there. For each favourite with the same
    // address confirm is asked; false ends the questions. A station found is never added,
    // whatever the answers.
    AddResult AddFavorite(const StationRecord &record, const std::function<bool()> &confirm);
    // Removes, for each address, the first favourite with it, through the scratch file
    // "temp.dat". Returns how many went.
    int RemoveFavorites(const QStringList &streamUrls);

private:
    QString m_dataFolder;
};
