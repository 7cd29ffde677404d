#include "core/AnsiText.h"
#include "core/TextTreeModel.h"
#include "core/TunviraError.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(TreeFile, BuiltInTreesRoundTrip) {
    for (bool station : {true, false}) {
        TextTreeModel tree;
        station ? tree.BuildStationTree() : tree.BuildLibraryTree();
        QTemporaryDir dir;
        const QString path = dir.filePath("tree.txt");
        tree.SaveFile(path);
        TextTreeModel loaded;
        loaded.LoadFile(path);
        EXPECT_EQ(loaded.ToText(), tree.ToText());
        EXPECT_EQ(loaded.NodeCount(), tree.NodeCount());
    }
    TextTreeModel library;
    library.BuildLibraryTree();
    EXPECT_EQ(library.NodeCount(), 32);
    EXPECT_EQ(library.Text(library.NodeAt(29)), "My Artist");
    EXPECT_EQ(library.Text(library.NodeAt(28)), "Extra");
    TextTreeModel stations;
    stations.BuildStationTree();
    EXPECT_TRUE(stations.ToText().contains("\r\n\t\tWestern Swing\r\n"));
    EXPECT_TRUE(stations.ToText().startsWith("Now Playing\r\nRadio Stations\r\n\tAlternative\r\n"));
}

TEST(TreeFile, ParsesDepthsAndLineEnds) {
    TextTreeModel tree;
    // Mixed line ends, a climb of two levels at once; blanks after the tabs are text.
    tree.FromText("A\r\n\tB\n\t\t C\r\tD\nE\r\n");
    EXPECT_EQ(tree.ToText(), QByteArray("A\r\n\tB\r\n\t\t C\r\n\tD\r\nE\r\n"));
    EXPECT_EQ(tree.rowCount(), 2);
}

// Artist and album nodes come from tags: whatever they hold, the tree keeps its shape through
// a save and a load, and no text can add a node or move one.
TEST(TreeFile, OutsideTextsCannotChangeTheTreeShape) {
    const struct {
        const char *text;
        const char *kept;
    } cases[] = {
        {"   Padded Artist   ", "   Padded Artist   "},
        {"Two\r\nLines", "Two  Lines"},
        {"Line\nBreak", "Line Break"},
        {"\tTabbed", " Tabbed"},
        {"Bell\x07 and DEL\x7f", "Bell  and DEL "},
        {"\xc3\xa9t\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xb5", "\xc3\xa9t\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xb5"},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        TextTreeModel tree;
        tree.BuildLibraryTree();
        const QModelIndex artists = tree.FindNodeByText("My Artist");
        tree.AddChild(artists, QString::fromUtf8(c.text));
        tree.AddChild(tree.FindNodeByText("My Album"), "Album");
        tree.SaveFile(dir.filePath("tt.txt"));
        TextTreeModel loaded;
        ASSERT_NO_THROW(loaded.LoadFile(dir.filePath("tt.txt"))) << c.text;
        EXPECT_EQ(loaded.NodeCount(), 34) << c.text;
        const QModelIndex artist = loaded.index(0, 0, loaded.FindNodeByText("My Artist"));
        EXPECT_EQ(loaded.Text(artist), QString::fromUtf8(c.kept));
        EXPECT_EQ(loaded.Depth(loaded.FindNodeByText("Album")), 1);
        EXPECT_EQ(loaded.ToText(), tree.ToText());
    }
}

// What is read is written back the same way and reads back to the same tree; a line of tabs
// alone cannot stand for a top-level node, as the written file would not hold it.
TEST(TreeFile, ReadTreesSurviveASaveAndALoad) {
    const struct {
        const char *file;
        const char *read;
    } cases[] = {
        {"\t\t\r\n\tChild\r\nTop\r\n", "Child\r\nTop\r\n"},
        {"\t\r\n\t\r\n", ""},
        {"Top\r\n\t\r\n\t\tUnder an empty child\r\n", "Top\r\n\t\r\n\t\tUnder an empty child\r\n"},
    };
    for (const auto &c : cases) {
        TextTreeModel tree;
        tree.FromText(c.file);
        EXPECT_EQ(tree.ToText(), QByteArray(c.read)) << c.file;
        TextTreeModel again;
        again.FromText(tree.ToText());
        EXPECT_EQ(again.NodeCount(), tree.NodeCount()) << c.file;
        EXPECT_EQ(again.ToText(), tree.ToText()) << c.file;
    }
}

TEST(TreeFile, LineTooDeepStopsWithNodesReadSoFar) {
    TextTreeModel tree;
    EXPECT_THROW(tree.FromText("Top\r\n\t\t\tDeep\r\nNever\r\n"), TunviraError);
    EXPECT_EQ(tree.NodeCount(), 1);
    EXPECT_EQ(tree.Text(tree.NodeAt(0)), "Top");
}

TEST(TreeFile, FindNodeByTextIgnoresCaseAndTakesFirst) {
    TextTreeModel tree;
    tree.BuildLibraryTree();
    EXPECT_EQ(tree.AbsoluteIndexOf(tree.FindNodeByText("my album")), 30);
    // An artist spelled like the fixed node comes first in tree order.
    tree.AddChild(tree.NodeAt(29), "MY ALBUM");
    EXPECT_EQ(tree.AbsoluteIndexOf(tree.FindNodeByText("My Album")), 30);
    EXPECT_EQ(tree.Depth(tree.FindNodeByText("My Album")), 1);
    EXPECT_FALSE(tree.FindNodeByText("nothing").isValid());
    TextTreeModel empty;
    EXPECT_FALSE(empty.FindNodeByText("All Title").isValid());
}

TEST(AnsiText, CutNeverSplitsACharacter) {
    struct Case {
        QString text;
        int capacity;
        QByteArray expected;
    } cases[] = {
        {"abcdef", 4, "abcd"},
        {"ab\u00e9", 3, "ab"},          // é is two bytes
        {"ab\u00e9", 4, "ab\xc3\xa9"},
        {"\u20ac\u20ac", 5, "\xe2\x82\xac"}, // € is three bytes
        {"", 10, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AnsiText::Encode(c.text, c.capacity), c.expected) << c.text.toStdString();
    EXPECT_EQ(AnsiText::Decode("caf\xe9"), QString("caf\u00e9")); // Latin-1 fallback
}
