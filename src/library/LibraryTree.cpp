/*
 * Keeps the library tree's fixed shape and its artist and album leaves. KindOf classifies a node
 * by its depth, then by its row at the top level or its parent's text below that. The adding
 * functions look for an existing leaf before making one, and PruneOrphans removes leaves that the
 * record file no longer backs. The functions work on the model passed in and leave saving to the
 * caller.
 */
#include "library/LibraryTree.h"

#include "core/TextTreeModel.h"
#include "library/TrackFile.h"

#include <QSet>

namespace LibraryTree {

namespace {

// The order must match the row constants in the header, which serve as indexes into this array.
const QString kFixed[] = {QStringLiteral("Now Playing"), QStringLiteral("All Title"),
                          QStringLiteral("My Artist"), QStringLiteral("My Album"),
                          QStringLiteral("Favorites")};

QModelIndex Top(const TextTreeModel &tree, int row) { return tree.index(row, 0); }

// Returns the first exact match, so "Abba" and "ABBA" are different nodes; an invalid index means
// not found.
QModelIndex FindChild(const TextTreeModel &tree, const QModelIndex &parent, const QString &text) {
    for (int i = 0; i < tree.rowCount(parent); ++i) {
        const QModelIndex child = tree.index(i, 0, parent);
        if (tree.Text(child) == text)
            return child;
    }
    return {};
}

QModelIndex AddLeaf(TextTreeModel &tree, int topRow, const QString &text) {
    const QModelIndex parent = Top(tree, topRow);
    // In a Qt model an invalid parent stands for the root, so without this check the leaf would be
    // looked for and added at the top level.
    if (!parent.isValid())
        return {};
    const QModelIndex found = FindChild(tree, parent, text);
    return found.isValid() ? found : tree.AddChild(parent, text);
}

} // namespace

NodeKind KindOf(const TextTreeModel &tree, const QModelIndex &node) {
    if (!node.isValid())
        return NodeKind::None;
    const QModelIndex parent = node.parent();
    if (!parent.isValid()) {
        // Top-level nodes are told apart by row alone, so this relies on the order that
        // HasFixedNodes checks.
        switch (node.row()) {
        case kNowPlayingRow: return NodeKind::NowPlaying;
        case kAllTitleRow: return NodeKind::AllTitle;
        case kMyArtistRow: return NodeKind::MyArtist;
        case kMyAlbumRow: return NodeKind::MyAlbum;
        case kFavoritesRow: return NodeKind::Favorites;
        default: return NodeKind::None;
        }
    }
    // Leaves sit directly under a fixed node; anything deeper has no meaning here.
    if (parent.parent().isValid())
        return NodeKind::None;
    // The parent's text decides: "ABBA" under "My Artist" is an Artist, the same text under "My
    // Album" an Album.
    const QString parentText = tree.Text(parent);
    if (parentText == kFixed[kMyAlbumRow])
        return NodeKind::Album;
    if (parentText == kFixed[kMyArtistRow])
        return NodeKind::Artist;
    if (parentText == kFixed[kAllTitleRow])
        return NodeKind::Letter;
    return NodeKind::None;
}

bool HasFixedNodes(const TextTreeModel &tree) {
    // Extra top-level nodes after the five are tolerated; fewer than five fail before a missing
    // row is read.
    if (tree.rowCount() < 5)
        return false;
    for (int row = 0; row < 5; ++row)
        if (tree.Text(Top(tree, row)) != kFixed[row])
            return false;
    return true;
}

bool Repair(TextTreeModel &tree) {
    if (HasFixedNodes(tree))
        return false;
    tree.BuildLibraryTree();
    return true;
}

// By the node's place, not by FindNodeByText: an artist called "my album" found first would
// otherwise take the album as its sibling under "My Artist".
QModelIndex AddArtistNode(TextTreeModel &tree, const QString &artist) {
    return AddLeaf(tree, kMyArtistRow, artist);
}

QModelIndex AddAlbumNode(TextTreeModel &tree, const QString &album) {
    return AddLeaf(tree, kMyAlbumRow, album);
}

void AddArtistAndAlbumNodes(TextTreeModel &tree, const std::vector<TrackRecord> &records) {
    // One routine serves both passes, with the record's field passed as a pointer to member. With
    // 200 artist nodes and 1,000 tracks, the 200 texts are read once and each track then costs one
    // set look-up.
    const auto addAll = [&](int topRow, QString TrackRecord::*field) {
        const QModelIndex parent = Top(tree, topRow);
        if (!parent.isValid())
            return;
        QSet<QString> present;
        for (int i = 0; i < tree.rowCount(parent); ++i)
            present.insert(tree.Text(tree.index(i, 0, parent)));
        for (const TrackRecord &r : records) {
            // Compared as the tree keeps texts, so a cleaned text is not added twice.
            const QString text = TextTreeModel::CleanText(r.*field);
            if (!present.contains(text)) {
                // Recorded at once, so a second track by the same new artist adds no second node.
                present.insert(text);
                tree.AddChild(parent, text);
            }
        }
    };
    addAll(kMyArtistRow, &TrackRecord::Artist);
    addAll(kMyAlbumRow, &TrackRecord::Album);
}

QModelIndex FindArtistNode(const TextTreeModel &tree, const QString &text) {
    return FindChild(tree, Top(tree, kMyArtistRow), text);
}

QModelIndex FindAlbumNode(const TextTreeModel &tree, const QString &text) {
    return FindChild(tree, Top(tree, kMyAlbumRow), text);
}

void PruneOrphans(TextTreeModel &tree, const QString &musicFile, const QString &artist,
                  const QString &album) {
    bool artistUsed = false;
    bool albumUsed = false;
    // One pass answers both questions, and returning false ends it once both names have been
    // found. If the scan throws, neither node has been touched.
    TrackFile::ScanTrackFile(musicFile, [&](const TrackRecord &r, int) {
        artistUsed = artistUsed || r.Artist == artist;
        albumUsed = albumUsed || r.Album == album;
        return !(artistUsed && albumUsed);
    });
    // The two are judged separately: when an artist's last track goes but another artist still has
    // one on that album, only the artist node is removed.
    if (!artistUsed)
        tree.RemoveNode(FindArtistNode(tree, artist));
    if (!albumUsed)
        tree.RemoveNode(FindAlbumNode(tree, album));
}

} // namespace LibraryTree
