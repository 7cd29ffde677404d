/*
 * Checks the library tree: how names become nodes, how the tree is saved and read back, how a
 * node's kind is told, and how unused names are dropped. The tests start from the fixed nodes,
 * made by BuildLibraryTree or by Repair, and add artists and albums beneath them. Pruning also
 * reads a record file, which decides whether a name is still in use.
 */
#include "core/TextTreeModel.h"
#include "library/LibraryTree.h"
#include "library/TrackFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList ChildrenOf(const TextTreeModel &tree, int topRow) {
    QStringList out;
    const QModelIndex parent = tree.index(topRow, 0);
    for (int i = 0; i < tree.rowCount(parent); ++i)
        out << tree.Text(tree.index(i, 0, parent));
    return out;
}

// Adding an artist compares names with case, so the second "Band" is dropped and "band" becomes a
// node of its own.
TEST(LibraryTreeTest, ArtistAndAlbumNodesCompareExactly) {
    TextTreeModel tree;
    tree.BuildLibraryTree();
    for (const char *artist : {"Band", "Band", "band"})
        LibraryTree::AddArtistNode(tree, artist);
    // An artist named like the fixed node must not capture the albums.
    LibraryTree::AddArtistNode(tree, "my album");
    LibraryTree::AddAlbumNode(tree, "Disc");
    EXPECT_EQ(ChildrenOf(tree, LibraryTree::kMyArtistRow), (QStringList{"Band", "band", "my album"}));
    EXPECT_EQ(ChildrenOf(tree, LibraryTree::kMyAlbumRow), (QStringList{"Disc"}));
    // Artist children occupy absolute indices 30 onward.
    EXPECT_EQ(tree.Text(tree.NodeAt(30)), "Band");
    // FindNodeByText ignores case and returns the first hit in tree order. Here that is the third
    // artist, at 30 + 2 = 32, and not the fixed "My Album" node further down.
    EXPECT_EQ(tree.FindNodeByText("my album"), tree.NodeAt(32));
}

TEST(LibraryTreeTest, SavedTreeReadsBackWithOneTabPerLevel) {
    QTemporaryDir dir;
    TextTreeModel tree;
    tree.BuildLibraryTree();
    LibraryTree::AddArtistNode(tree, "Band");
    LibraryTree::AddAlbumNode(tree, "Disc");
    const QString path = dir.filePath("tt.txt");
    tree.SaveFile(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The bytes are checked as well as the round trip, since a changed line ending or indent could
    // still read back correctly.
    EXPECT_TRUE(text.contains("\r\nMy Artist\r\n\tBand\r\nMy Album\r\n\tDisc\r\nFavorites\r\n"));
    TextTreeModel back;
    back.LoadFile(path);
    EXPECT_EQ(back.ToText(), tree.ToText());
    EXPECT_TRUE(LibraryTree::HasFixedNodes(back));
    EXPECT_EQ(LibraryTree::KindOf(back, back.FindNodeByText("my album")), LibraryTree::NodeKind::MyAlbum);
}

TEST(LibraryTreeTest, NodeKindsAndRepairOfAnEmptyTree) {
    TextTreeModel tree;
    // True means that the tree was changed; the second call below finds the fixed nodes in place
    // and returns false.
    EXPECT_TRUE(LibraryTree::Repair(tree)); // empty tt.txt after a crash on the first run
    LibraryTree::AddArtistNode(tree, "Band");
    LibraryTree::AddAlbumNode(tree, "Disc");
    using K = LibraryTree::NodeKind;
    const std::pair<const char *, K> cases[] = {
        {"Now Playing", K::NowPlaying}, {"All Title", K::AllTitle}, {"Q", K::Letter},
        {"Extra", K::Letter},           {"My Artist", K::MyArtist}, {"Band", K::Artist},
        {"My Album", K::MyAlbum},       {"Disc", K::Album},        {"Favorites", K::Favorites},
    };
    for (const auto &[text, kind] : cases)
        EXPECT_EQ(LibraryTree::KindOf(tree, tree.FindNodeByText(text)), kind) << text;
    EXPECT_FALSE(LibraryTree::Repair(tree));
}

TEST(LibraryTreeTest, PruneOrphansDropsOnlyUnusedNames) {
    QTemporaryDir dir;
    const QString music = dir.filePath("music.dat");
    // Created empty first, because AppendTrackIfAbsent does not make a missing file.
    QFile(music).open(QIODevice::WriteOnly);
    TrackFile::AppendTrackIfAbsent(music, {"", "t", "Kept", "Shared", "/1"});
    TextTreeModel tree;
    tree.BuildLibraryTree();
    for (const char *a : {"Kept", "Gone"})
        LibraryTree::AddArtistNode(tree, a);
    for (const char *a : {"Shared", "Lost"})
        LibraryTree::AddAlbumNode(tree, a);
    // Each call pairs one unused name with one still in use, so artist and album must be judged
    // separately: "Gone" goes while "Shared" stays, then "Kept" stays while "Lost" goes.
    LibraryTree::PruneOrphans(tree, music, "Gone", "Shared");
    LibraryTree::PruneOrphans(tree, music, "Kept", "Lost");
    EXPECT_EQ(ChildrenOf(tree, LibraryTree::kMyArtistRow), (QStringList{"Kept"}));
    EXPECT_EQ(ChildrenOf(tree, LibraryTree::kMyAlbumRow), (QStringList{"Shared"}));
}

} // namespace
