/*
 * Checks how station records are stored and how radio texts are read, working from raw bytes
 * rather than through the window. The record test pins the byte offsets that the file tests rely
 * on when they count in units of 234. Those file tests write chosen bytes into a temporary folder,
 * run one StationFile operation, then compare the records read back and the file size. The last
 * tests need no files: they cover the tree's text form, the choice of character set, and the rules
 * for stream headers and titles.
 */
#include "core/TextTreeModel.h"
#include "core/TunviraError.h"
#include "radio/RadioText.h"
#include "radio/StationFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Takes name, stream, genre and home, while the stored order is home, stream, genre, name. Nothing
// is cut here; ToBytes does that.
StationRecord Station(const QString &name, const QString &stream, const QString &genre = "Jazz",
                      const QString &home = "http://home.example/") {
    StationRecord r;
    r.Name = name;
    r.StreamUrl = stream;
    r.Genre = genre;
    r.HomeUrl = home;
    return r;
}

// Uses EXPECT because a gtest ASSERT can only stand in a function that returns void.
QByteArray FileBytes(const QString &path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Replaces the whole file, so a table-driven test can reuse one path for each case. The file
// closes when the helper returns, so the bytes are written out before the test reads them. A
// failed ASSERT leaves this helper only, not the calling test.
void WriteBytes(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class StationFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString &name) const { return dir.filePath(name); }
};

} // namespace

TEST(StationRecordTest, LayoutCutsAndRoundTrips) {
    const StationRecord r = Station("Jazz FM", QString(60, 'a'), "Jazz/Smooth", "http://h/");
    const QByteArray bytes = r.ToBytes();
    // Four length bytes plus fields of 50, 50, 30 and 100 bytes: 4 + 230 = 234.
    ASSERT_EQ(bytes.size(), 234);
    EXPECT_EQ(bytes[0], 9);                // HomeUrl length
    EXPECT_EQ(bytes.mid(1, 9), "http://h/");
    EXPECT_EQ(bytes[51], 50);              // 60 characters cut to 50
    EXPECT_EQ(bytes[102], 11);             // Genre at 102, text at 103
    EXPECT_EQ(bytes.mid(103, 11), "Jazz/Smooth");
    EXPECT_EQ(bytes[133], 7);              // Name at 133
    EXPECT_EQ(bytes.mid(134, 7), "Jazz FM");

    const StationRecord back = StationRecord::FromBytes(bytes);
    EXPECT_EQ(back.StreamUrl, QString(50, 'a'));
    EXPECT_EQ(back.Name, "Jazz FM");
    EXPECT_EQ(back.Genre, "Jazz/Smooth");
    EXPECT_EQ(back.HomeUrl, "http://h/");
    // Compares the record read back, not r: r still holds the 60-character address, which the
    // layout has cut to 50.
    EXPECT_EQ(StationRecord::FromRow(back.ToRow()), back);
    EXPECT_EQ(back.ToRow(), (QStringList{"Jazz FM", "Jazz/Smooth", QString(50, 'a'), "http://h/"}));

    // A multi-byte character at the cut is dropped whole, never split.
    const StationRecord wide = Station(QString(99, 'x') + QString::fromUtf8("é"), "s");
    // The é takes two bytes in UTF-8, so 99 + 2 = 101 would pass the 100-byte field, and only the
    // 99 x's stay.
    EXPECT_EQ(StationRecord::FromBytes(wide.ToBytes()).Name, QString(99, 'x'));

    // A length byte larger than the field (a damaged file) reads the field only.
    QByteArray damaged = bytes;
    damaged[102] = char(200);
    // The 30 characters are the 11 of "Jazz/Smooth" and the 19 filler bytes behind them. Without
    // the limit the reader would run on into the name field at 133.
    EXPECT_EQ(StationRecord::FromBytes(damaged).Genre.size(), 30);
}

// The count is the file size divided by 234, rounded down: 300 bytes give one record and 66
// ignored bytes, 471 bytes give two records and a tail of 3.
TEST_F(StationFileTest, WalkReadsWholeRecordsOnly) {
    const StationRecord a = Station("A", "http://a/");
    const struct {
        const char *what;
        QByteArray bytes;
        int records;
    } cases[] = {
        {"empty", {}, 0},
        {"233 bytes", a.ToBytes().left(233), 0},
        {"one record", a.ToBytes(), 1},
        {"300 bytes", a.ToBytes() + QByteArray(66, 'z'), 1},
        {"two records and a tail", a.ToBytes() + a.ToBytes() + "xyz", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(Path("radio.dat"), c.bytes);
        StationFile file(Path("radio.dat"));
        EXPECT_EQ(static_cast<int>(file.ReadAll().size()), c.records);
    }
}

TEST_F(StationFileTest, FindAppendAndClear) {
    StationFile file(Path("favorites.dat"));
    EXPECT_THROW(file.ReadAll(), TunviraError); // missing file
    file.Clear();
    EXPECT_EQ(QFileInfo(file.Path()).size(), 0);

    file.Append(Station("One", "http://one/"));
    // Only the field passed in decides what counts as present. "Other" is refused for its address
    // although the name is new, and the second "Two" is refused for its name although the address
    // is new.
    EXPECT_TRUE(file.AppendIfAbsent(Station("Two", "http://two/"), StationField::StreamUrl));
    EXPECT_FALSE(file.AppendIfAbsent(Station("Other", "http://two/"), StationField::StreamUrl));
    EXPECT_FALSE(file.AppendIfAbsent(Station("Two", "http://x/"), StationField::Name));
    // Positions count records from 0, and -1 means no match.
    EXPECT_EQ(file.Find(StationField::StreamUrl, "http://two/"), 1);
    EXPECT_EQ(file.Find(StationField::StreamUrl, "HTTP://TWO/"), -1); // exact, with case
    StationRecord found;
    EXPECT_EQ(file.Find(StationField::Name, "One", &found), 0);
    EXPECT_EQ(found.StreamUrl, "http://one/");
    // Two records, so the refused calls wrote nothing.
    EXPECT_EQ(QFileInfo(file.Path()).size(), 2 * 234);

    // A fragment left behind does not shift the next record.
    WriteBytes(file.Path(), FileBytes(file.Path()) + "junk");
    // The file is 468 + 4 = 472 bytes here. The new record has to start at 468, over the fragment;
    // started at 472 it would be read 4 bytes out of step, and the size would be 706 instead of
    // 702.
    file.Append(Station("Three", "http://three/"));
    EXPECT_EQ(QFileInfo(file.Path()).size(), 3 * 234);
    EXPECT_EQ(file.ReadAll().back().Name, "Three");

    file.Clear();
    EXPECT_EQ(QFileInfo(file.Path()).size(), 0);
}

TEST_F(StationFileTest, RemoveByStreamUrls) {
    const StationRecord a = Station("A", "http://a/"), b = Station("B", "http://b/"),
                        b2 = Station("B again", "http://b/"), c = Station("C", "http://c/");
    const struct {
        const char *what;
        QByteArray bytes;
        QStringList remove;
        QStringList namesLeft;
        qint64 sizeLeft;
    } cases[] = {
        {"only record of a 300-byte file", a.ToBytes() + QByteArray(66, 'z'), {"http://a/"}, {}, 0},
        {"duplicate address removed once", a.ToBytes() + b.ToBytes() + b2.ToBytes() + c.ToBytes(),
         {"http://b/"}, {"A", "B again", "C"}, 3 * 234},
        {"address in no record", a.ToBytes() + c.ToBytes(), {"http://none/"}, {"A", "C"}, 2 * 234},
        {"two rows", a.ToBytes() + b.ToBytes() + c.ToBytes(), {"http://c/", "http://a/"}, {"B"}, 234},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(Path("favorites.dat"), c.bytes);
        StationFile file(Path("favorites.dat"));
        file.RemoveByStreamUrls(c.remove, Path("temp.dat"));
        QStringList names;
        for (const StationRecord &r : file.ReadAll())
            names << r.Name;
        EXPECT_EQ(names, c.namesLeft);
        // Shows that the rewrite copies whole records only: the 66 stray bytes of the first case
        // are gone too, leaving 0.
        EXPECT_EQ(QFileInfo(file.Path()).size(), c.sizeLeft);
        // The scratch file must not stay behind, even when no address matched.
        EXPECT_FALSE(QFile::exists(Path("temp.dat")));
    }
}

TEST_F(StationFileTest, FailedRewriteKeepsTheFile) {
    const QByteArray original = Station("A", "http://a/").ToBytes();
    WriteBytes(Path("favorites.dat"), original);
    StationFile file(Path("favorites.dat"));
    // The scratch file cannot be made: the station file stays as it was.
    EXPECT_THROW(file.RemoveByStreamUrls({"http://a/"}, Path("no-such-folder/temp.dat")),
                 TunviraError);
    // Compares every byte, so a rewrite that emptied or shortened the file before the scratch file
    // was ready would fail here.
    EXPECT_EQ(FileBytes(file.Path()), original);
}

TEST(StationTreeTest, BuiltInTreeRoundTrips) {
    TextTreeModel tree;
    tree.BuildStationTree();
    const QByteArray text = tree.ToText();
    // The text form has one node per line, ended by CR LF, with one tab for each level below the
    // top.
    EXPECT_TRUE(text.startsWith("Now Playing\r\nRadio Stations\r\n\tAlternative\r\n\t\tCollege\r\n"));
    TextTreeModel loaded;
    loaded.FromText(text);
    EXPECT_EQ(loaded.ToText(), text);
    EXPECT_EQ(loaded.rowCount(), 4);
    EXPECT_EQ(loaded.Text(loaded.index(3, 0)), "Favorites");
    EXPECT_EQ(loaded.Depth(loaded.FindNodeByText("opera")), 2);
}

TEST(RadioTextTest, DecodesUtf8ElseWindows1252) {
    EXPECT_EQ(RadioText::Decode("Caf\xc3\xa9"), QString::fromUtf8("Café"));
    // A lone 0xE9 before a blank is not valid UTF-8, so the whole text is read as Windows-1252.
    // The quotes and the euro sign tell that set from Latin-1, which has control characters at
    // those codes.
    EXPECT_EQ(RadioText::Decode("Caf\xe9 \x93Hi\x94 \x80"), QString::fromUtf8("Café “Hi” €"));
}

TEST(RadioTextTest, IcyHeaderRule) {
    const RadioText::IcyFields f = RadioText::ParseIcyHeaders(
        {"ICY 200 OK", "icy-name: Blank Radio", "ICY-GENRE:Upper", "icy-genre:Jazz",
         "icy-url:http://home/\r", "content-type: audio/mpeg"});
    // The "-" stands for a missing field, so a header that was not found cannot pass for an empty
    // one.
    EXPECT_EQ(f.Name.value_or("-"), " Blank Radio"); // the blank after the colon is kept
    EXPECT_EQ(f.Genre.value_or("-"), "Jazz");        // upper-case names are not taken
    EXPECT_EQ(f.Url.value_or("-"), "http://home/");
    EXPECT_FALSE(RadioText::ParseIcyHeaders({"ICY-NAME:X"}).Name.has_value());
}

TEST(RadioTextTest, TitleRule) {
    const struct {
        QByteArray meta;
        // No value means the block has no StreamTitle at all; an empty string means it has one
        // without a usable title, such as an empty or unclosed one.
        std::optional<QString> title;
    } cases[] = {
        {"StreamTitle='Artist - Song';StreamUrl='x';", QString("Artist - Song")},
        {"StreamTitle='';", QString()},
        {"StreamTitle='no semicolon", QString()},
        {"StreamTitle='Live; Remastered';", QString("Live; Remastered")},
        {"StreamTitle='Rock 'n' Roll';", QString("Rock 'n' Roll")},
        {"StreamUrl='x';", std::nullopt},
        {"", std::nullopt},
        {"StreamTitle='Caf\xe9';", QString::fromUtf8("Café")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.meta.constData());
        // A title ends at a quote followed directly by a semicolon. A semicolon alone ("Live;
        // Remastered") or a quote alone ("Rock 'n' Roll") belongs to the title, and the StreamUrl
        // after the first such pair does not.
        EXPECT_EQ(RadioText::TitleFromMeta(c.meta), c.title);
    }
}
