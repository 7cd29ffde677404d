/*
 * Checks how a library node or a search text becomes a record filter, and how adding and removing
 * tracks keeps the record file and the tree in step. The query test runs its filters over records
 * held in memory, while the import tests work on real files in a temporary folder. There a track
 * goes into "music.dat" and under its artist and album nodes. Removal needs two calls in order:
 * first the records, then the nodes they leave unused.
 */
#include "core/TextTreeModel.h"
#include "engines/suite/AudioInformation2.h"
#include "library/LibraryEditing.h"
#include "library/LibraryImport.h"
#include "library/LibraryQueries.h"
#include "library/LibraryTree.h"
#include "library/TrackFile.h"
#include "support/ToneFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using LibraryTree::NodeKind;

namespace {

// An empty test lets every record through, as for a list that shows its whole file.
QStringList TitlesPassing(const LibraryQueries::TrackTest &test, const std::vector<TrackRecord> &records) {
    QStringList titles;
    for (const TrackRecord &r : records)
        if (!test || test(r))
            titles << r.Title;
    return titles;
}

QStringList PathsOf(const QString &file) {
    QStringList out;
    for (const TrackRecord &r : TrackFile::ScanTrackFile(file))
        out << r.Path;
    return out;
}

} // namespace

TEST(LibraryQueriesTest, NodesAndSearchPickTheirRecords) {
    const std::vector<TrackRecord> records = {
        {"Rock", "apple", "The Band", "Greatest Hits", "/m/1.mp3"},
        {"Jazz", "Avocado", "band", "Hits Live", "/m/2.mp3"},
        {"Pop", "9 Lives", "Other", "Lone", "/m/3.mp3"},
        {"Rock", "", "Other", "Lone", "/m/4.mp3"},
        {"Folk", "\u00e9t\u00e9", "Other", "Lone", "/m/5.mp3"},
    };
    struct Case {
        NodeKind kind;
        const char *caption;
        QStringList titles;
    };
    // "Extra" takes what no letter node does: a digit, an empty title and an accented first
    // letter. Artist and album captions are trimmed and match inside the field without regard to
    // case, so " BAND " finds both "The Band" and "band".
    const Case cases[] = {
        {NodeKind::AllTitle, "All Title", {"apple", "Avocado", "9 Lives", "", "\u00e9t\u00e9"}},
        {NodeKind::Letter, "A", {"apple", "Avocado"}},
        {NodeKind::Letter, "Extra", {"9 Lives", "", "\u00e9t\u00e9"}},
        {NodeKind::Letter, "B", {}},
        {NodeKind::Artist, " BAND ", {"apple", "Avocado"}},
        {NodeKind::Album, "hits", {"apple", "Avocado"}},
    };
    for (const Case &c : cases) {
        const auto list = LibraryQueries::ForNode(c.kind, c.caption);
        ASSERT_TRUE(list) << c.caption;
        EXPECT_EQ(list->File, "music.dat") << c.caption;
        EXPECT_EQ(TitlesPassing(list->Test, records), c.titles) << c.caption;
    }
    const auto favorites = LibraryQueries::ForNode(NodeKind::Favorites, "Favorites");
    ASSERT_TRUE(favorites);
    EXPECT_EQ(favorites->File, "fav.dat");
    // No filter at all, since the favorites file is itself the selection.
    EXPECT_FALSE(favorites->Test);
    for (NodeKind kind : {NodeKind::NowPlaying, NodeKind::MyArtist, NodeKind::MyAlbum, NodeKind::None})
        EXPECT_FALSE(LibraryQueries::ForNode(kind, "x"));

    // Mode 0 looks at the genre. Mode 1 looks at the title: "LIVE" finds "9 Lives" but not the
    // record whose album is "Hits Live". "ETE" shows that accents are folded as well as case.
    EXPECT_EQ(TitlesPassing(LibraryQueries::SearchTest(0, "  rOCK "), records), (QStringList{"apple", ""}));
    EXPECT_EQ(TitlesPassing(LibraryQueries::SearchTest(1, "LIVE"), records), (QStringList{"9 Lives"}));
    EXPECT_EQ(TitlesPassing(LibraryQueries::SearchTest(1, "ETE"), records), (QStringList{"\u00e9t\u00e9"}));
    // A blank search must return a filter that rejects everything. An empty function would not do,
    // because TitlesPassing would then list all records.
    for (const char *blank : {"", "  "})
        for (int mode : {0, 1})
            EXPECT_TRUE(TitlesPassing(LibraryQueries::SearchTest(mode, blank), records).isEmpty()) << mode;
}

class LibraryImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_data = m_dir.filePath("record") + "/";
        QDir().mkpath(m_data);
        // The library file has to exist beforehand, as appending to a missing one writes nothing.
        QFile(m_data + "music.dat").open(QIODevice::WriteOnly);
        m_tree.BuildLibraryTree();
    }
    QTemporaryDir m_dir;
    QString m_data;
    TextTreeModel m_tree;
    AudioInformation2 m_info;
};

// Adding files fills "music.dat" and the tree once per path; an unreadable file is reported
// and the rest still go in.
TEST_F(LibraryImportTest, AddFilesTakesTheReadableOnesOnce) {
    const QString tone = m_dir.filePath("tone.WAV");
    ASSERT_TRUE(ToneFixture::WriteToneWav(tone, 44100, 2, 0.1));
    const QStringList files = {tone, m_dir.filePath("gone.ogg"), m_dir.filePath("notes.txt"), tone};
    const LibraryImport::AddResult added = LibraryImport::AddFiles(files, m_data, m_tree, m_info);
    // The repeated tone file counts as added both times although only one record is stored. The
    // text file is in neither list; only the missing audio file is reported as skipped.
    ASSERT_EQ(added.Added.size(), 2);
    EXPECT_EQ(added.Added[0].Title, "tone.WAV");
    ASSERT_EQ(added.Skipped.size(), 1);
    EXPECT_TRUE(added.Skipped[0].contains("gone.ogg")) << added.Skipped[0].toStdString();
    EXPECT_EQ(PathsOf(m_data + "music.dat"), QStringList{tone});
    EXPECT_TRUE(LibraryTree::FindArtistNode(m_tree, "Unknown Artist").isValid());
    EXPECT_TRUE(LibraryTree::FindAlbumNode(m_tree, "Unknown Album").isValid());

    // The queue file is made when missing and keeps one record per path.
    LibraryImport::WriteQueue(m_data, added.Added);
    EXPECT_EQ(PathsOf(m_data + "tp.dat"), QStringList{tone});

    EXPECT_FALSE(LibraryImport::AddFile(m_dir.filePath("notes.txt"), m_data, m_tree, m_info));
}

// Removing the last track of an artist takes the artist's node; a shared album stays.
TEST_F(LibraryImportTest, RemovedTracksTakeOnlyTheirOrphanedNodes) {
    const TrackRecord solo{"", "s", "Solo", "Shared", "/m/1.mp3"};
    const TrackRecord pair{"", "p", "Pair", "Shared", "/m/2.mp3"};
    for (const TrackRecord &r : {solo, pair})
        LibraryImport::AddTrackToLibrary(m_data, m_tree, r);
    LibraryEditing::RemoveTracks(m_data, "music.dat", {solo.Key()});
    // Pruning follows the removal because a name is orphaned only once no record uses it. Naming
    // the same track twice must do no harm.
    LibraryEditing::PruneOrphans(m_data, m_tree, {solo, solo});
    EXPECT_EQ(PathsOf(m_data + "music.dat"), QStringList{"/m/2.mp3"});
    EXPECT_FALSE(LibraryTree::FindArtistNode(m_tree, "Solo").isValid());
    EXPECT_TRUE(LibraryTree::FindArtistNode(m_tree, "Pair").isValid());
    EXPECT_TRUE(LibraryTree::FindAlbumNode(m_tree, "Shared").isValid());
}
