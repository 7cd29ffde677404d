/*
 * Checks the record file that holds the library: fixed records of 550 bytes, kept to one per path
 * by an index that is held in memory and in an ".idx" file beside it. The tests write records
 * directly or through TrackFile, then read the file back and compare paths, sizes or raw bytes.
 * Much of the work goes into states that could lose tracks: stray bytes at the end, an outdated
 * index, a failed rewrite and a full disk.
 */
#include "core/TunviraError.h"
#include "library/TrackFile.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

TrackRecord Rec(const QString &path, const QString &title = QStringLiteral("t"),
                const QString &artist = QStringLiteral("a")) {
    return TrackRecord{QStringLiteral("Rock"), title, artist, QStringLiteral("b"), path};
}

QStringList PathsOf(const QString &file) {
    QStringList out;
    for (const TrackRecord &r : TrackFile::ScanTrackFile(file))
        out << r.Path;
    return out;
}

class TrackFileTest : public ::testing::Test {
protected:
    // Writes the records directly, so it can also store duplicates that an append would refuse.
    // The index knows nothing of such a write and is therefore dropped afterwards.
    QString FileWith(const QStringList &paths) {
        QFile f(m_file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const QString &p : paths)
            f.write(Rec(p).Encode());
        f.close();
        TrackFile::InvalidateIndex(m_file);
        return m_file;
    }
    // Has to stay above the two paths, whose initializers call it. The folder starts out empty,
    // and the library file appears only when a test makes it.
    QTemporaryDir m_dir;
    QString m_file = m_dir.filePath("music.dat");
    QString m_scratch = m_dir.filePath("temp.dat");
};

TEST(TrackRecordTest, FieldsAreCutToCapacityAndKeepTheirPlaces) {
    struct Case {
        QString text;
        int capacity;
        QString stored;
    } const cases[] = {
        {QString(150, 'x'), TrackRecord::kTitleCapacity, QString(100, 'x')},
        {QString(90, 'y'), TrackRecord::kArtistCapacity, QString(80, 'y')},
        {QStringLiteral("Classic Rock"), TrackRecord::kGenreCapacity, QStringLiteral("Classic Ro")},
        // A cut never splits a character: 9 ASCII + a 2-byte letter leaves 9 bytes.
        {QStringLiteral("abcdefghié"), TrackRecord::kGenreCapacity, QStringLiteral("abcdefghi")},
    };
    for (const Case &c : cases) {
        TrackRecord r;
        if (c.capacity == TrackRecord::kTitleCapacity)
            r.Title = c.text;
        else if (c.capacity == TrackRecord::kArtistCapacity)
            r.Artist = c.text;
        else
            r.Genre = c.text;
        // Only one field was filled, so joining the three gives that field as it was stored.
        const TrackRecord back = TrackRecord::Decode(r.Encode().constData());
        EXPECT_EQ(back.Title + back.Artist + back.Genre, c.stored) << c.text.toStdString();
    }
    const QByteArray bytes = Rec("/m/x.mp3", "Song", "Band").Encode();
    // Each field is a length byte followed by its full capacity: 11 for the genre, 101 for the
    // title, 81 for the artist, 101 for the album and 256 for the path, together 550. Texts
    // therefore start at 1, 12, 113, 194 and 295.
    ASSERT_EQ(bytes.size(), 550);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(bytes.mid(1, 4), "Rock");
    EXPECT_EQ(bytes[11], 4);
    EXPECT_EQ(bytes.mid(12, 4), "Song");
    EXPECT_EQ(bytes.mid(113, 4), "Band");
    EXPECT_EQ(bytes.mid(194, 1), "b");
    EXPECT_EQ(bytes.mid(295, 8), "/m/x.mp3");
}

TEST(TrackRecordTest, OverlongLengthByteIsTakenAsCapacity) {
    QByteArray bytes = Rec("p").Encode();
    // The genre has room for 10 bytes. Trusting the 200 would read on into the title and beyond.
    bytes[0] = char(200);
    EXPECT_EQ(TrackRecord::Decode(bytes.constData()).Genre.toUtf8().size(), 10);
}

TEST_F(TrackFileTest, AppendKeepsOneRecordPerExactPath) {
    // The file must exist, even if empty, for an append to write anything.
    FileWith({});
    struct Step {
        QString path;
        bool written;
    } const steps[] = {
        {"/m/Song.mp3", true},
        {"/m/Song.mp3", false},
        {"/m/song.mp3", true}, // another spelling is another track
        {"/m/" + QString(300, 'p'), true},
        {"/m/" + QString(260, 'p'), false}, // the same once cut to 255 bytes
    };
    for (const Step &s : steps)
        EXPECT_EQ(TrackFile::AppendTrackIfAbsent(m_file, Rec(s.path)), s.written) << s.path.size();
    // Paths are compared as they would be stored: 303 and 263 bytes are both cut to the same 255,
    // so three of the five are written.
    EXPECT_EQ(QFileInfo(m_file).size(), 3 * 550);
    EXPECT_EQ(PathsOf(m_file).mid(0, 2), (QStringList{"/m/Song.mp3", "/m/song.mp3"}));
}

TEST_F(TrackFileTest, AppendToMissingFileWritesNothing) {
    // An append never creates the library; it reports that nothing was written and does not throw.
    EXPECT_FALSE(TrackFile::AppendTrackIfAbsent(m_file, Rec("/x.mp3")));
    EXPECT_EQ(TrackFile::AppendTracksIfAbsent(m_file, {Rec("/x.mp3")}), 0);
    EXPECT_FALSE(QFile::exists(m_file));
}

// A folder scan's records in one write: known paths and repeats within the batch are left
// out, and single adds afterwards see the batch through the index.
TEST_F(TrackFileTest, BatchAppendKeepsOneRecordPerPathInOrder) {
    FileWith({"/a", "/b"});
    EXPECT_TRUE(TrackFile::AppendTrackIfAbsent(m_file, Rec("/c"))); // the index is warm
    // "/b" and "/c" are already stored and the second "/d" repeats one from the batch, which
    // leaves "/d" and "/e".
    EXPECT_EQ(TrackFile::AppendTracksIfAbsent(m_file, {Rec("/d"), Rec("/b"), Rec("/e"), Rec("/d", "again"), Rec("/c")}), 2);
    EXPECT_EQ(PathsOf(m_file), (QStringList{"/a", "/b", "/c", "/d", "/e"}));
    EXPECT_EQ(TrackFile::ScanTrackFile(m_file)[3].Title, "t"); // the first of the repeats
    EXPECT_EQ(TrackFile::AppendTracksIfAbsent(m_file, {Rec("/a"), Rec("/e")}), 0);
    EXPECT_FALSE(TrackFile::AppendTrackIfAbsent(m_file, Rec("/e")));
    TrackFile::InvalidateIndex(m_file); // and from the index file on disk
    EXPECT_FALSE(TrackFile::AppendTrackIfAbsent(m_file, Rec("/d")));
    EXPECT_TRUE(TrackFile::AppendTrackIfAbsent(m_file, Rec("/f")));
    EXPECT_EQ(QFileInfo(m_file).size(), 6 * 550);
}

TEST_F(TrackFileTest, StrayTailIsIgnoredAndAppendStartsOnARecordBoundary) {
    FileWith({"/a", "/b"});
    {
        QFile f(m_file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(10, 'z'));
    }
    EXPECT_EQ(PathsOf(m_file), (QStringList{"/a", "/b"}));
    EXPECT_FALSE(TrackFile::AppendTrackIfAbsent(m_file, Rec("/b")));
    EXPECT_TRUE(TrackFile::AppendTrackIfAbsent(m_file, Rec("/c")));
    EXPECT_EQ(PathsOf(m_file), (QStringList{"/a", "/b", "/c"}));
    // The file had 1100 bytes of records and 10 stray ones. The new record starts at 1100 and
    // overwrites them; starting at 1110 would shift every later record out of place.
    EXPECT_EQ(QFileInfo(m_file).size(), 3 * 550);
}

TEST_F(TrackFileTest, IndexFollowsFileChangedBehindItsBack) {
    FileWith({"/a"});
    EXPECT_FALSE(TrackFile::AppendTrackIfAbsent(m_file, Rec("/a")));
    // Replace the file by one of the same size holding another path; the cached and the
    // on-disk index both describe the old content.
    {
        QFile f(m_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Rec("/z").Encode());
    }
    // The size is still 550, so an index checked by size alone would wrongly report "/a" as
    // present.
    EXPECT_TRUE(TrackFile::AppendTrackIfAbsent(m_file, Rec("/a")));
    EXPECT_EQ(PathsOf(m_file), (QStringList{"/z", "/a"}));
    // A broken index file beside a changed library is rebuilt, not trusted.
    {
        QFile f(m_file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(Rec("/w").Encode());
        QFile idx(m_file + ".idx");
        ASSERT_TRUE(idx.open(QIODevice::WriteOnly | QIODevice::Truncate));
        idx.write("TVPATHS1garbage-size-and-entries");
    }
    // "/w" was written past the index, so it can be found only by reading the records again.
    EXPECT_FALSE(TrackFile::AppendTrackIfAbsent(m_file, Rec("/w")));
    EXPECT_TRUE(TrackFile::AppendTrackIfAbsent(m_file, Rec("/y")));
    EXPECT_EQ(PathsOf(m_file), (QStringList{"/z", "/a", "/w", "/y"}));
}

TEST_F(TrackFileTest, RemoveSelectedRecordsTable) {
    struct Case {
        const char *name;
        QStringList file;
        QStringList remove;
        QStringList kept;
        int removed;
    } const cases[] = {
        {"all three", {"/1", "/2", "/3"}, {"/1", "/2", "/3"}, {}, 3},
        {"middle", {"/1", "/2", "/3"}, {"/2"}, {"/1", "/3"}, 1},
        {"first", {"/1", "/2", "/3"}, {"/1"}, {"/2", "/3"}, 1},
        {"each path claims one record", {"/d", "/x", "/d"}, {"/d"}, {"/x", "/d"}, 1},
        {"twice claims both", {"/d", "/x", "/d"}, {"/d", "/d"}, {"/x"}, 2},
        {"unknown and case-different paths are ignored", {"/a", "/b"}, {"/9", "/A"}, {"/a", "/b"}, 0},
    };
    for (const Case &c : cases) {
        FileWith(c.file);
        EXPECT_EQ(TrackFile::RemoveSelectedRecords(m_file, c.remove, m_scratch), c.removed) << c.name;
        EXPECT_EQ(PathsOf(m_file), c.kept) << c.name;
        // The scratch file must be gone afterwards, even when nothing was removed.
        EXPECT_FALSE(QFile::exists(m_scratch)) << c.name;
    }
}

TEST_F(TrackFileTest, FailedRewriteLeavesTheLibraryWhole) {
    FileWith({"/1", "/2"});
    // The scratch file cannot be created in a folder that does not exist, so the rewrite fails
    // before the library is replaced.
    const QString unwritable = m_dir.filePath("no-such-folder/temp.dat");
    EXPECT_THROW(TrackFile::RemoveSelectedRecords(m_file, {"/1"}, unwritable), TunviraError);
    EXPECT_EQ(PathsOf(m_file), (QStringList{"/1", "/2"}));
}

TEST_F(TrackFileTest, RemovalKeepsTheIndexTruthful) {
    FileWith({"/1", "/2"});
    EXPECT_FALSE(TrackFile::AppendTrackIfAbsent(m_file, Rec("/1")));
    TrackFile::RemoveSelectedRecords(m_file, {"/1"}, m_scratch);
    // An index that still listed "/1" would refuse it here, and the track could not be added
    // again.
    EXPECT_TRUE(TrackFile::AppendTrackIfAbsent(m_file, Rec("/1")));
    EXPECT_EQ(PathsOf(m_file), (QStringList{"/2", "/1"}));
}

// A path written by another tool in another encoding is found by its bytes: decoding it for
// the list and encoding it again would give different bytes.
TEST_F(TrackFileTest, RecordsWhosePathIsNotUtf8AreFoundByTheirBytes) {
    const QByteArray latin1Path = "/music/J\xf6rg - Caf\xe9.mp3";
    QByteArray raw = Rec("/ok.mp3").Encode();
    QByteArray odd = Rec("x").Encode();
    // Offset 294 holds the path's length and 295 its first byte. The 22 new bytes replace as many
    // old ones, so the record stays 550 bytes long.
    odd[294] = char(latin1Path.size());
    odd.replace(295, latin1Path.size(), latin1Path);
    {
        QFile f(m_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(raw + odd);
    }
    const std::vector<TrackRecord> records = TrackFile::ScanTrackFile(m_file);
    ASSERT_EQ(records.size(), 2u);
    const TrackRecord &back = records[1];
    // Key gives the stored bytes and not the decoded text, which is why removal goes through
    // RemoveRecordsByKey here.
    EXPECT_EQ(back.Key(), latin1Path);
    EXPECT_EQ(back.Encode(), odd); // written back byte for byte
    EXPECT_FALSE(TrackFile::AppendTrackIfAbsent(m_file, back));
    EXPECT_EQ(TrackFile::RemoveRecordsByKey(m_file, {back.Key()}, m_scratch), 1);
    EXPECT_EQ(PathsOf(m_file), QStringList{"/ok.mp3"});
}

// A full disk leaves each record file as it was: no half record, no emptied library.
TEST(TrackFileDiskFull, AppendAndRewriteKeepTheOldFile) {
    SmallDisk disk;
    const QString file = disk.FilePath("music.dat");
    const QString scratch = disk.FilePath("temp.dat");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 2048 records end on a page boundary, so an append needs a block the disk lacks.
        for (int i = 0; i < 2048; ++i)
            f.write(Rec(QString("/%1").arg(i)).Encode());
    }
    TrackFile::InvalidateIndex(file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray old = f.readAll();
    f.close();
    disk.Fill();
    const std::function<void()> writes[] = {
        [&] { TrackFile::AppendTrackIfAbsent(file, Rec("/new")); },
        [&] { TrackFile::AppendTrack(file, Rec("/new")); },
        [&] { TrackFile::AppendTracksIfAbsent(file, {Rec("/new"), Rec("/new2"), Rec("/new3")}); },
        [&] { TrackFile::RemoveSelectedRecords(file, {"/3"}, scratch); },
    };
    // Each write must throw with the disk's own reason, leave the file the same byte for byte, and
    // leave no scratch file behind.
    for (const auto &write : writes) {
        try {
            write();
            ADD_FAILURE() << "a write to a full disk succeeded";
        } catch (const TunviraError &e) {
            EXPECT_TRUE(e.Message().contains(disk.Reason())) << e.Message().toStdString();
        }
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), old);
        f.close();
        EXPECT_FALSE(QFile::exists(scratch));
    }
    disk.Free();
    // Also shows that the failed attempts did not enter "/new" in the index, since the append
    // would otherwise be refused as a repeat.
    EXPECT_TRUE(TrackFile::AppendTrackIfAbsent(file, Rec("/new")));
    EXPECT_EQ(PathsOf(file).size(), 2049);
}

TEST_F(TrackFileTest, ScanOfMissingFileThrows) {
    // Unlike an append, a scan treats a missing file as an error, so it cannot be mistaken for an
    // empty library.
    EXPECT_THROW(TrackFile::ScanTrackFile(m_dir.filePath("none.dat")), TunviraError);
}

} // namespace
