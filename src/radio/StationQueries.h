#pragma once

#include "radio/StationFile.h"

#include <QString>
#include <vector>

// Which stations the list `LV` shows: for a node of the station tree and for the search
// panel. No widgets; user-interface thread only.
namespace StationQueries {

inline const QString kRadioFile = QStringLiteral("radio.dat");
inline const QString kHistoryFile = QStringLiteral("history.dat");
inline const QString kFavoritesFile = QStringLiteral("favorites.dat");

// A station entry keeps 50 bytes of the address; a cut address names another stream.
bool FitsStationRecord(const QString &streamUrl);

// The records of a station file whose field contains text (trimmed, in any case and with or
// without accents; a blank text matches nothing); all of them when matchAll. Throws TunviraError when the file cannot be read.
std::vector<StationRecord> Select(const QString &path, bool matchAll, StationField field, const QString &text);

// What a click on a station tree node lists.
struct NodeList {
    enum class Source {
        None,       // the list stays as it is
        NowPlaying, // the station playing, if any
        File,
    };
    Source From = Source::None;
    QString File; // a name in the data folder
    bool MatchAll = false;
    StationField Field = StationField::Name;
    QString Text;
    bool ClearHistoryEnabled = false;
    bool DelFromFavoritesEnabled = false;
    // The row last clicked is selected again in the new list.
    bool SelectsClickedRow = false;
    // A list longer than the directory's usual size stays: refilling would discard it.
    bool KeepsLongList = false;
};

// The node is given by the row of its top-level node, its depth (0 for a top-level node) and
// its caption. Top-level rows: 0 "Now Playing", 1 "Radio Stations", 2 "History", 3 "Favorites".
// A child of "History" or "Favorites" lists that file's stations by name; any other node
// below the top lists the directory's stations by genre.
NodeList ForNode(int topRow, int depth, const QString &caption);

} // namespace StationQueries
