/*
 * Turns a click in the station tree into a description of what the list should show, and reads
 * matching records out of a station file. ForNode opens no file: it fills a NodeList whose
 * MatchAll, Field and Text have the form that Select takes as parameters. A top-level file node
 * asks for the whole file, a node below it for the records that match its caption.
 */
#include "radio/StationQueries.h"

#include "core/SearchText.h"

namespace StationQueries {

bool FitsStationRecord(const QString &streamUrl) {
    return StationRecord::Fits(streamUrl, StationRecord::kStreamUrlCapacity);
}

std::vector<StationRecord> Select(const QString &path, bool matchAll, StationField field, const QString &text) {
    const SearchQuery query(text);
    std::vector<StationRecord> records;
    StationFile(path).Walk([&](const StationRecord &r) {
        // matchAll is tested first, so a blank text, which by itself matches nothing, still lists
        // the whole file.
        if (matchAll || query.Matches(StationFile::FieldOf(r, field)))
            records.push_back(r);
        return true;
    });
    return records;
}

NodeList ForNode(int topRow, int depth, const QString &caption) {
    using Source = NodeList::Source;
    NodeList list;
    if (depth > 0) {
        list.From = Source::File;
        list.Text = caption;
        // Row and depth are tested together: (2, 1) filters history.dat by Name, the default
        // Field, while (2, 2) falls through to the last branch and filters radio.dat by genre.
        if (topRow == 2 && depth == 1) {
            list.File = kHistoryFile;
        } else if (topRow == 3 && depth == 1) {
            list.File = kFavoritesFile;
            list.DelFromFavoritesEnabled = true;
        } else {
            list.File = kRadioFile;
            list.Field = StationField::Genre;
            list.SelectsClickedRow = true;
        }
        return list;
    }
    switch (topRow) {
    case 0:
        list.From = Source::NowPlaying;
        break;
    case 1:
        list.From = Source::File;
        list.File = kRadioFile;
        list.MatchAll = true;
        list.KeepsLongList = true;
        list.SelectsClickedRow = true;
        break;
    case 2:
        list.From = Source::File;
        list.File = kHistoryFile;
        list.MatchAll = true;
        list.ClearHistoryEnabled = true;
        break;
    case 3:
        list.From = Source::File;
        list.File = kFavoritesFile;
        list.MatchAll = true;
        list.DelFromFavoritesEnabled = true;
        list.SelectsClickedRow = true;
        break;
    default:
        break;
    }
    return list;
}

} // namespace StationQueries
