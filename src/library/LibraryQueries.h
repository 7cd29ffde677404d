#pragma once

#include "library/LibraryTree.h"
#include "library/TrackRecord.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// Which records the track list `lv2` shows: for a node of the library tree, and for the
// search panel. No widgets; user-interface thread only.
namespace LibraryQueries {

// The tree node, and caption, of the list of files added last ("tp.dat").
inline const QString kNowPlaying = QStringLiteral("Now Playing");

using TrackTest = std::function<bool(const TrackRecord &)>;

// The record file (a name in the data folder) a node lists and the test a record must pass;
// an empty test passes every record.
struct NodeList {
    QString File;
    TrackTest Test;
};

// For the nodes that list from "music.dat" or "fav.dat", by the node's caption: an artist,
// album or letter node keeps the records whose field contains the caption (any case), the
// letter node "Extra" those whose title begins with anything but A-Z. Nothing for the other
// nodes ("Now Playing" follows the queue, "My Artist" and "My Album" leave the list as it was).
std::optional<NodeList> ForNode(LibraryTree::NodeKind kind, const QString &caption);

// The search panel: mode 0 genre, 1 title; the trimmed text, contained in any case and with
// or without accents. A blank text passes nothing, as in the radio view.
TrackTest SearchTest(int mode, const QString &text);

// The records of `file` that pass `test`, in file order. Throws TunviraError when the file
// cannot be read.
QList<TrackRecord> Load(const QString &file, const TrackTest &test);

} // namespace LibraryQueries
