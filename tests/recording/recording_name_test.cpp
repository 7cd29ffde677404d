/*
 * Checks how a recording gets its file name, its path and its displayed length. FileName turns the
 * settings, the stream's texts and the clock into one name with the wanted extension, and
 * UniquePath then places that name in a folder, adding a counter if it is taken. UniquePath goes
 * by what is on disk, so the tests create each file before asking for the next path. A fixed clock
 * keeps the date-time names predictable.
 */
#include "recording/RecordingName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace RecordingName;

namespace {

// Becomes "07-03-2026--09;05;04" in a name: day before month, two digits each, and semicolons
// where a time would have colons.
const QDateTime kNow(QDate(2026, 3, 7), QTime(9, 5, 4));

// The genre gets the same text as the title, so either naming source would meet the same difficult
// string.
Input Streaming(const QString &title, int naming = kFromStationName) {
    Input in;
    in.naming = naming;
    in.streamPlaying = true;
    in.streamTitle = title;
    in.genre = title;
    in.now = kNow;
    in.extension = QStringLiteral(".mp3");
    return in;
}

} // namespace

// The two empty texts differ: an empty title on a playing stream gives "temp", while an empty
// genre gives the date-time name.
TEST(RecordingName, NamesByTheNamingSetting) {
    struct Case {
        int naming;
        bool streaming;
        QString title, genre, cdRow, expected;
    } cases[] = {
        {kFromStationName, true, "Artist - Song", "Jazz", "", "Artist - Song.mp3"},
        {kFromStationName, true, "", "Jazz", "", "temp.mp3"},
        {kFromStationName, false, "Artist - Song", "Jazz", "", "07-03-2026--09;05;04.mp3"},
        {kFromGenre, true, "Artist - Song", "Jazz", "", "Jazz.mp3"},
        // An empty genre is no name: the date-time name stands in.
        {kFromGenre, true, "Artist - Song", "", "", "07-03-2026--09;05;04.mp3"},
        {kFromDateTime, true, "Artist - Song", "Jazz", "", "07-03-2026--09;05;04.mp3"},
        // The extension is replaced from the last dot on.
        {kFromStationName, true, "track.ogg", "", "", "track.mp3"},
        // A playing CD row names the recording whatever the setting says.
        {kFromDateTime, false, "", "", "01 Intro.wav", "01 Intro.mp3"},
        {kFromStationName, true, "Artist - Song", "", "Track 2", "Track 2.mp3"},
    };
    for (const Case &c : cases) {
        // A new Input for each case, so no field carries over from the one before.
        Input in;
        in.naming = c.naming;
        in.streamPlaying = c.streaming;
        in.streamTitle = c.title;
        in.genre = c.genre;
        in.cdTrackName = c.cdRow;
        in.now = kNow;
        in.extension = QStringLiteral(".mp3");
        EXPECT_EQ(FileName(in), c.expected) << c.title.toStdString() << " / " << c.cdRow.toStdString();
    }
}

// Whatever a stream sends as its title, the recording lands inside the output folder under one
// name the file system takes.
TEST(RecordingName, HostileTitlesStayInsideTheFolder) {
    // The output folder lies one level below the temporary root, so a name that climbed out with
    // ".." would leave a visible entry beside it.
    QTemporaryDir root;
    const QString folder = root.filePath("out/");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Four UTF-8 bytes make a surrogate pair in a QString; cutting between its halves would fail
    // the round trip checked below.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB5");
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    // The long titles differ in bytes per character: 200 characters of two bytes each are 400
    // bytes, so a limit counted in characters would let them through.
    const QString titles[] = {
        "../../x", "a/b", "..\\..\\evil", "con", "LPT1.txt", QString(300, QChar('w')), "x\ny\tz\x01\x7f",
        "...", ". .", "/", "", QString(200, QChar(0xe9)), emoji + " Song " + emoji, QString(100, QChar('a')) + family.repeated(20),
        "C:\\Windows\\system32", "name.", " spaced ", "\"quoted\" <tag> |pipe| ?*:",
    };
    for (const QString &title : titles) {
        const QString name = FileName(Streaming(title));
        SCOPED_TRACE(title.toStdString() + " -> " + name.toStdString());
        EXPECT_TRUE(name.endsWith(".mp3"));
        // File systems commonly allow 255 bytes for a name, and the extension counts towards that.
        EXPECT_LE(name.toUtf8().size(), 255);
        EXPECT_FALSE(name.contains('/') || name.contains('\\'));
        for (QChar c : name)
            EXPECT_GE(c.unicode(), 0x20);
        // A leading dot would make the file hidden on Unix.
        EXPECT_FALSE(name.startsWith('.'));
        // Windows reserves these device names in any case and with any extension, so the part
        // before the first dot is compared.
        EXPECT_FALSE(name.section('.', 0, 0).compare("con", Qt::CaseInsensitive) == 0);
        EXPECT_FALSE(name.section('.', 0, 0).compare("lpt1", Qt::CaseInsensitive) == 0);
        // No character is split: the name survives a round trip through UTF-8.
        EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name);
        // Several titles end up with the same date-time name and the files stay in place during
        // the loop, so later ones rely on the counter.
        const QString path = UniquePath(folder, name);
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
        file.close();
        EXPECT_TRUE(QFileInfo::exists(folder + QFileInfo(path).fileName()));
    }
    // Nothing was written outside the folder.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"out"});
    // Titles with nothing usable fall back to the date-time name.
    EXPECT_EQ(FileName(Streaming("...")), "07-03-2026--09;05;04.mp3");
    EXPECT_EQ(FileName(Streaming("/")), "07-03-2026--09;05;04.mp3");
    // The underscore goes before the extension, since "con.mp3" would still be reserved.
    EXPECT_EQ(FileName(Streaming("con")), "con_.mp3");
}

TEST(RecordingName, SameNameTwiceGetsACounter) {
    QTemporaryDir root;
    const QString folder = root.path() + '/';
    const QString first = UniquePath(folder, "Song.mp3");
    EXPECT_EQ(first, folder + "Song.mp3");
    // Opening for writing creates the file, which makes the name taken for the next call.
    QFile(first).open(QIODevice::WriteOnly);
    const QString second = UniquePath(folder, "Song.mp3");
    EXPECT_EQ(second, folder + "Song (2).mp3");
    QFile(second).open(QIODevice::WriteOnly);
    EXPECT_EQ(UniquePath(folder, "Song.mp3"), folder + "Song (3).mp3");
}

// Milliseconds are cut, not rounded: 999 is still zero seconds. 3723000 is 3600000 + 120000 +
// 3000, or 01:02:03. Hours do not wrap at 24 and may grow to three digits.
TEST(RecordingName, FormatsTimeWithTwoDigitsEach) {
    EXPECT_EQ(FormatTime(0), "00:00:00");
    EXPECT_EQ(FormatTime(999), "00:00:00");
    EXPECT_EQ(FormatTime(3723000), "01:02:03");
    EXPECT_EQ(FormatTime(100LL * 3600 * 1000 + 59000), "100:00:59");
}
