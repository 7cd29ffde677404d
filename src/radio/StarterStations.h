#pragma once

#include "radio/StationFile.h"

#include <QString>
#include <vector>

// Stations the directory ships with, so that the first start does not open on an empty list.
// Each Genre is filed as "Update stations" files it: "Genre" or "Genre, Sub-genre", texts of
// nodes of the built-in station tree, so the station shows under both nodes.
namespace StarterStations {

const std::vector<StationRecord> &All();

// Creates the station file filled with All() when it does not exist yet, in one atomic write,
// so a start that ends half-way leaves no file and the next start tries again. An existing
// file, even an empty one, is the user's and is left as it is. Returns true when it wrote.
// Throws TunviraError when the file cannot be written.
bool CreateIfMissing(const QString &path);

} // namespace StarterStations
