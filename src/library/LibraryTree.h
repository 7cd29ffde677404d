#pragma once

#include "library/TrackRecord.h"
#include <vector>

#include <QModelIndex>
#include <QString>

class TextTreeModel;

// The rules of the library tree `tv2`: five fixed top-level nodes ("Now Playing",
// "All Title" with the letters A-Z and "Extra", "My Artist", "My Album", "Favorites"), with
// artist and album names as leaves under "My Artist" and "My Album".
namespace LibraryTree {

enum class NodeKind { None, NowPlaying, AllTitle, Letter, MyArtist, Artist, MyAlbum, Album, Favorites };

constexpr int kNowPlayingRow = 0;
constexpr int kAllTitleRow = 1;
constexpr int kMyArtistRow = 2;
constexpr int kMyAlbumRow = 3;
constexpr int kFavoritesRow = 4;

NodeKind KindOf(const TextTreeModel &tree, const QModelIndex &node);

// True when the five fixed nodes stand in their places.
bool HasFixedNodes(const TextTreeModel &tree);
// Replaces a tree that lacks the fixed nodes (an empty "tt.txt" left by a crash on the
// first run) by the built-in tree. Returns whether it did.
bool Repair(TextTreeModel &tree);

// Adds `artist` as the last child of "My Artist" unless a child with exactly that text (case
// counts) is there. Returns the artist's node.
QModelIndex AddArtistNode(TextTreeModel &tree, const QString &artist);
QModelIndex AddAlbumNode(TextTreeModel &tree, const QString &album);
// The same for the artists and albums of many tracks (a folder scan): the existing nodes are
// looked up once, not once per track.
void AddArtistAndAlbumNodes(TextTreeModel &tree, const std::vector<TrackRecord> &records);

// First child of "My Artist" / "My Album" whose text is exactly `text`.
QModelIndex FindArtistNode(const TextTreeModel &tree, const QString &text);
QModelIndex FindAlbumNode(const TextTreeModel &tree, const QString &text);

// Deletes the artist node and the album node whose names no record of `musicFile` carries
// any more (exact comparison). Throws TunviraError when the file cannot be read.
void PruneOrphans(TextTreeModel &tree, const QString &musicFile, const QString &artist,
                  const QString &album);

} // namespace LibraryTree
