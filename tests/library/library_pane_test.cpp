#include "core/AppContext.h"
#include "core/TextTreeModel.h"
#include "core/TunviraError.h"
#include "dialogs/Tfm_id3.h"
#include "engines/mixer/DeviceMixer.h"
#include "engines/suite/AudioInformation2.h"
#include "library/Id3v1Reader.h"
#include "library/LibraryPane.h"
#include "library/LibraryTree.h"
#include "library/TrackFile.h"
#include "library/TrackPlayer.h"
#include "settings/SettingsStore.h"
#include "support/Contrast.h"
#include "support/RequireTool.h"
#include "support/ToneFixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeView>
#include <QTreeWidget>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QStringList PathsOf(const QString &file) {
    QStringList out;
    for (const TrackRecord &r : TrackFile::ScanTrackFile(file))
        out << r.Path;
    return out;
}

class LibraryPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        DeviceMixer::Instance().SetNullSpeed(0); // play as fast as blocks come
        m_context.state.DataFolder = m_dir.filePath("record") + "/";
        QDir().mkpath(m_context.state.DataFolder);
        for (const char *f : {"music.dat", "tp.dat"})
            QFile(Data(f)).open(QIODevice::WriteOnly);
        m_settings = std::make_unique<SettingsStore>(m_dir.filePath("temp.ini"));
        m_context.settings = m_settings.get();
        m_context.state.CurrentView = View::Library;
        m_context.commands.SetTimeDisplay = [this](const QString &t) { m_time = t; };
        m_context.commands.SetSeekBar = [this](int p) { m_bar = p; };
        m_surface.resize(588, 442);
        m_pane = std::make_unique<LibraryPane>(&m_surface, m_context);
        m_pane->Start();
        m_pane->NoticeForTest = [this](const QString &t) { m_notices << t; };
    }
    void TearDown() override {
        m_pane->StopPlayback();
        DeviceMixer::Instance().SetNullSpeed(1.0);
    }
    QString Data(const char *name) const { return m_context.state.DataFolder + name; }
    QString Tone(const QString &name, double seconds) {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(ToneFixture::MakeTone(path, 44100, 2, seconds));
        return path;
    }
    void Click(const QString &nodeText) {
        const QModelIndex node = m_pane->LibraryTree().FindNodeByText(nodeText);
        ASSERT_TRUE(node.isValid()) << nodeText.toStdString();
        m_pane->tv2->setCurrentIndex(node);
        m_pane->ShowNodeList(node);
    }
    int Rows() const { return m_pane->lv2->topLevelItemCount(); }

    QTemporaryDir m_dir;
    AppContext m_context;
    std::unique_ptr<SettingsStore> m_settings;
    QWidget m_surface;
    std::unique_ptr<LibraryPane> m_pane;
    QString m_time;
    int m_bar = -1;
    QStringList m_notices;
};

TEST_F(LibraryPaneTest, AddFileQueuesThreeTracksPlaysThemThroughAndStops) {
    const QStringList files = {Tone("one.wav", 0.4), Tone("two.wav", 0.4), Tone("three.wav", 0.4)};
    QString askedFolder;
    m_pane->ChooseFilesForTest = [&](const QString &folder) {
        askedFolder = folder;
        return files;
    };
    Click("All Title");
    m_pane->AddFiles();

    const AppState &s = m_context.state;
    EXPECT_TRUE(s.PlayerActive);
    EXPECT_TRUE(m_pane->NowPlayingIsQueue());
    EXPECT_EQ(s.CurrentNodeName, "Now Playing");
    EXPECT_EQ(m_pane->tv2->currentIndex(), m_pane->LibraryTree().FindNodeByText("Now Playing"));
    EXPECT_EQ(m_pane->Player().CurrentFile(), files[0]);
    ASSERT_EQ(Rows(), 3);
    EXPECT_EQ(m_pane->lv2->topLevelItem(1)->text(0), "two.wav"); // file name as title
    EXPECT_EQ(m_pane->lv2->topLevelItem(1)->text(1), "Unknown Artist");
    EXPECT_EQ(PathsOf(Data("tp.dat")), files);
    EXPECT_EQ(PathsOf(Data("music.dat")), files);
    EXPECT_TRUE(LibraryTree::FindArtistNode(m_pane->LibraryTree(), "Unknown Artist").isValid());
    EXPECT_EQ(m_settings->ReadString("File Manager", "add path", ""), m_dir.path());

    // Each track's end hands over to the next; after the last the player is idle.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_pane->CurrentTrackIndex() == 1; }, 10000));
    EXPECT_EQ(m_pane->Player().CurrentFile(), files[1]);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !s.PlayerActive; }, 10000));
    EXPECT_EQ(m_pane->CurrentTrackIndex(), 2);
    EXPECT_EQ(m_time, "00:00:00");
    EXPECT_EQ(m_bar, 0);

    // Adding again while Now Playing is shown appends to the queue; a known path adds no record.
    m_pane->ChooseFilesForTest = [&](const QString &) { return QStringList{files[0], Tone("four.wav", 0.2)}; };
    m_pane->AddFiles();
    EXPECT_EQ(Rows(), 5);
    EXPECT_EQ(PathsOf(Data("tp.dat")).size(), 4); // the queue holds each path once
    EXPECT_EQ(PathsOf(Data("music.dat")).size(), 4);
    EXPECT_EQ(m_pane->CurrentTrackIndex(), 0);
}

// Under the dark skin's near-white text, the white rows and the sky-blue playing row of a
// playing list must still be readable (4.5:1 at least), measured from the pixels.
TEST_F(LibraryPaneTest, RowsOfAPlayingListKeepReadableText) {
    m_surface.setStyleSheet("QTreeView { background: #151820; color: #d8dee9; }");
    const QStringList files = {Tone("first track.wav", 3.0), Tone("second track.wav", 3.0)};
    m_pane->ChooseFilesForTest = [&](const QString &) { return files; };
    Click("All Title");
    m_pane->AddFiles();
    ASSERT_TRUE(m_context.state.PlayerActive);
    m_pane->lv2->clearSelection(); // the selection has colours of its own
    m_pane->lv2->resize(500, 120);
    m_surface.show();
    const QImage shot = m_pane->lv2->viewport()->grab().toImage();
    for (int row : {0, 1}) {
        const QRect area = m_pane->lv2->visualItemRect(m_pane->lv2->topLevelItem(row));
        EXPECT_GE(Contrast::OfArea(shot, area), 4.5) << "row " << row;
    }
    // The playing row stays marked apart from the others.
    const QRect first = m_pane->lv2->visualItemRect(m_pane->lv2->topLevelItem(0));
    const QRect second = m_pane->lv2->visualItemRect(m_pane->lv2->topLevelItem(1));
    EXPECT_NE(shot.pixel(first.right() - 2, first.center().y()), shot.pixel(second.right() - 2, second.center().y()));
}

TEST_F(LibraryPaneTest, SeekBarMovesThePositionAndTheLabelCountsOnFromThere) {
    DeviceMixer::Instance().SetNullSpeed(1.0);
    const QString file = Tone("long.wav", 4.0);
    m_pane->ChooseFilesForTest = [&](const QString &) { return QStringList{file}; };
    m_pane->AddFiles();
    ASSERT_TRUE(m_context.state.PlayerActive);
    m_pane->SeekPress(3750);
    EXPECT_TRUE(m_context.state.SeekDragging);
    m_pane->SeekRelease(3750);
    EXPECT_FALSE(m_context.state.SeekDragging);
    EXPECT_EQ(m_pane->Player().StartOffset(), 88200); // half of 4 s at 44100 Hz
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_time.startsWith("00:00:02"); }, 3000)) << m_time.toStdString();
    EXPECT_GE(m_bar, 3750);
}

TEST(TrackPlayerTest, TimeTextAndMulDiv) {
    EXPECT_EQ(TrackPlayer::FormatElapsed((3600 + 2 * 60 + 5) * 1000LL), "01:02:05");
    EXPECT_EQ(TrackPlayer::FormatElapsed(100 * 3600 * 1000LL), "100:00:00");
    EXPECT_EQ(TrackPlayer::FormatElapsed(0), "00:00:00");
    EXPECT_EQ(TrackPlayer::MulDiv(3750, 180 * 44100, 7500), 90 * 44100);
    EXPECT_EQ(TrackPlayer::MulDiv(1, 3, 2), 2); // rounds to nearest
    EXPECT_EQ(TrackPlayer::MulDiv(5, 5, 0), 0);
}

TEST_F(LibraryPaneTest, ViewsListTheirTracks) {
    const TrackRecord records[] = {
        {"Rock", "apple", "Band", "Greatest Hits", "/m/1.mp3"},
        {"Jazz", "Avocado", "Band", "Hits Live", "/m/2.mp3"},
        {"Pop", "9 Lives", "Other", "Lone", "/m/3.mp3"},
    };
    for (const TrackRecord &r : records) {
        TrackFile::AppendTrackIfAbsent(Data("music.dat"), r);
        LibraryTree::AddArtistNode(m_pane->LibraryTree(), r.Artist);
        LibraryTree::AddAlbumNode(m_pane->LibraryTree(), r.Album);
    }
    LibraryTree::AddAlbumNode(m_pane->LibraryTree(), "Hits");
    const std::pair<const char *, int> cases[] = {
        {"All Title", 3}, {"A", 2}, {"Extra", 1}, {"B", 0}, {"Band", 2}, {"Hits", 2}, {"Lone", 1}, {"Favorites", 0},
    };
    for (const auto &[node, rows] : cases) {
        Click(node);
        EXPECT_EQ(Rows(), rows) << node;
    }
}

TEST_F(LibraryPaneTest, DelFileInAllTitlePrunesAnOrphanedArtist) {
    for (const TrackRecord &r : {TrackRecord{"", "Solo song", "Solo", "One", "/m/1.mp3"},
                                 TrackRecord{"", "Pair a", "Pair", "Two", "/m/2.mp3"},
                                 TrackRecord{"", "Pair b", "Pair", "Two", "/m/3.mp3"}}) {
        TrackFile::AppendTrackIfAbsent(Data("music.dat"), r);
        LibraryTree::AddArtistNode(m_pane->LibraryTree(), r.Artist);
        LibraryTree::AddAlbumNode(m_pane->LibraryTree(), r.Album);
    }
    Click("All Title");
    m_pane->lv2->setCurrentItem(m_pane->lv2->topLevelItem(0));
    m_pane->DeleteSelected();
    EXPECT_EQ(PathsOf(Data("music.dat")), (QStringList{"/m/2.mp3", "/m/3.mp3"}));
    EXPECT_FALSE(LibraryTree::FindArtistNode(m_pane->LibraryTree(), "Solo").isValid());
    EXPECT_FALSE(LibraryTree::FindAlbumNode(m_pane->LibraryTree(), "One").isValid());
    EXPECT_EQ(Rows(), 2);
    // With nothing selected the first listed track goes; its artist still has a track.
    m_pane->lv2->clearSelection();
    m_pane->DeleteSelected();
    EXPECT_EQ(PathsOf(Data("music.dat")), (QStringList{"/m/3.mp3"}));
    EXPECT_TRUE(LibraryTree::FindArtistNode(m_pane->LibraryTree(), "Pair").isValid());
    QFile tree(Data("tt.txt"));
    ASSERT_TRUE(tree.open(QIODevice::ReadOnly));
    EXPECT_FALSE(tree.readAll().contains("\tSolo\r\n"));

    // In an artist view the selected track goes, and the node with its last track.
    Click("Pair");
    ASSERT_EQ(Rows(), 1);
    m_pane->DeleteSelected();
    EXPECT_TRUE(PathsOf(Data("music.dat")).isEmpty());
    EXPECT_FALSE(LibraryTree::FindArtistNode(m_pane->LibraryTree(), "Pair").isValid());
}

TEST_F(LibraryPaneTest, FavoritesAskBeforeADuplicateAndClearAllEmptiesTheLibrary) {
    TrackFile::AppendTrackIfAbsent(Data("music.dat"), {"", "t", "Band", "Disc", "/m/1.mp3"});
    LibraryTree::AddArtistNode(m_pane->LibraryTree(), "Band");
    Click("All Title");
    int asked = 0;
    bool answer = false;
    m_pane->AskForTest = [&](const QString &) {
        ++asked;
        return answer;
    };
    m_pane->AddFavorite();
    m_pane->AddFavorite();
    answer = true;
    m_pane->AddFavorite();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(PathsOf(Data("fav.dat")), (QStringList{"/m/1.mp3", "/m/1.mp3"}));
    Click("Favorites");
    m_pane->ClearAll();
    EXPECT_TRUE(PathsOf(Data("music.dat")).isEmpty());
    EXPECT_EQ(PathsOf(Data("fav.dat")).size(), 2);
    EXPECT_FALSE(LibraryTree::FindArtistNode(m_pane->LibraryTree(), "Band").isValid());
}

TEST_F(LibraryPaneTest, RescanTakesLowerAndUpperCaseExtensionsOnly) {
    const QString folder = m_dir.filePath("scan");
    QDir().mkpath(folder + "/sub");
    for (const char *name : {"a.mp3", "b.MP3", "c.Mp3", "sub/d.mp3"}) {
        QFile f(folder + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(200, '\0'));
    }
    m_pane->ChooseFolderForTest = [&] { return folder; };
    m_pane->ScanFolder();
    QStringList names;
    for (const TrackRecord &r : TrackFile::ScanTrackFile(Data("music.dat"))) {
        names << QFileInfo(r.Path).fileName();
        EXPECT_EQ(r.Genre, "Dance");
        EXPECT_EQ(r.Album, "Unknown Album");
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{"a.mp3", "b.MP3"}));
    EXPECT_EQ(Rows(), 0);
    m_pane->ChooseFolderForTest = [] { return QString(); }; // cancelled
    m_pane->ScanFolder();
    EXPECT_EQ(PathsOf(Data("music.dat")).size(), 2);
}

TEST_F(LibraryPaneTest, TagEditorWritesATagOurReaderSeesAndReplacesTheEntry) {
    TUNVIRA_REQUIRE_TOOL("ffmpeg");
    const QString file = Tone("song.mp3", 0.3);
    TrackFile::AppendTrackIfAbsent(Data("music.dat"), {"", "song.mp3", "Unknown Artist", "Unknown Album", file});
    Click("All Title");
    m_pane->lv2->setCurrentItem(m_pane->lv2->topLevelItem(0));
    m_pane->OpenTagEditor();
    Tfm_id3 &editor = m_pane->TagEditor();
    ASSERT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.infoFileName->text(), file);
    EXPECT_TRUE(editor.infoFileName->isReadOnly());
    editor.findChildren<QRadioButton *>().at(0)->click(); // ID3v1
    editor.infoTitle->setText("New Title");
    editor.infoArtist->setText("New Artist");
    editor.infoAlbum->setText("");
    editor.infoGenre->setCurrentIndex(17);
    QStringList notices;
    editor.NoticeForTest = [&](const QString &t) { notices << t; };
    editor.infoYear->setText("19x9");
    editor.btnApplyClick();
    EXPECT_EQ(notices, QStringList{"Invalid Year Value"});
    EXPECT_EQ(Id3v1::ReadId3v1(file).Title, "");
    editor.infoYear->setText("2001");
    editor.infoTrack->setText("3");
    editor.btnApplyClick();

    const Id3v1Tag tag = Id3v1::ReadId3v1(file);
    EXPECT_EQ(tag.Title, "New Title");
    EXPECT_EQ(tag.Artist, "New Artist");
    EXPECT_EQ(tag.Genre, 17);
    const std::vector<TrackRecord> records = TrackFile::ScanTrackFile(Data("music.dat"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Title, "New Title");
    EXPECT_EQ(records[0].Album, "Unknown Album");
    EXPECT_EQ(records[0].Genre, "Rock");
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(m_pane->lv2->currentItem()->text(0), "New Title");
    EXPECT_TRUE(LibraryTree::FindArtistNode(m_pane->LibraryTree(), "New Artist").isValid());

    // Showing the visible editor for another file reloads it.
    const QString other = Tone("other.mp3", 0.2);
    editor.ShowFor(other);
    EXPECT_EQ(editor.infoFileName->text(), other);
    EXPECT_EQ(editor.infoTitle->text(), "");
    editor.close();
}

// The editor is modeless: the user may click another track between opening it and Apply.
TEST_F(LibraryPaneTest, TagEditorApplyActsOnTheTrackItWasOpenedFor) {
    const QString a = Tone("a.wav", 0.2), b = Tone("b.wav", 0.2);
    TrackFile::AppendTrackIfAbsent(Data("music.dat"), {"", "A", "Artist A", "Album", a});
    TrackFile::AppendTrackIfAbsent(Data("music.dat"), {"", "B", "Artist B", "Album", b});
    Click("All Title");
    m_pane->lv2->setCurrentItem(m_pane->lv2->topLevelItem(0));
    m_pane->OpenTagEditor();
    Tfm_id3 &editor = m_pane->TagEditor();
    QStringList notices;
    editor.NoticeForTest = [&](const QString &t) { notices << t; };
    m_pane->lv2->setCurrentItem(m_pane->lv2->topLevelItem(1)); // the user moves on to B
    editor.infoTitle->setText("A edited");
    editor.infoYear->setText("2000");
    editor.infoTrack->setText("1");

    // While the player plays, Apply says why nothing happens.
    m_context.state.PlayerActive = true;
    editor.btnApplyClick();
    m_context.state.PlayerActive = false;
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains("playing"));
    EXPECT_EQ(TrackFile::ScanTrackFile(Data("music.dat"))[0].Title, "A");

    editor.btnApplyClick();
    QStringList titles;
    for (const TrackRecord &r : TrackFile::ScanTrackFile(Data("music.dat")))
        titles << r.Title + "|" + r.Path;
    EXPECT_EQ(titles, (QStringList{"A edited|" + a, "B|" + b})) << "the edited track keeps its place";
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(m_pane->lv2->currentItem()->text(0), "A edited");
    editor.close();
}

// ffprobe's view of a file's tags (container and stream, keys in lower case).
QMap<QString, QString> ProbeTags(const QString &path) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {"-v", "error", "-show_entries", "format_tags:stream_tags", "-of", "default=noprint_wrappers=1", path});
    p.waitForFinished(20000);
    QMap<QString, QString> tags;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        const int eq = line.indexOf('=');
        if (line.startsWith(QStringLiteral("TAG:")) && eq > 0)
            tags[line.mid(4, eq - 4).toLower()] = line.mid(eq + 1).trimmed();
    }
    return tags;
}

// Apply on a file nobody edited writes back what the file held: a genre the standard list
// lacks stays, no year or track stays none (not "0"), and the library row keeps its genre
// and its place.
TEST_F(LibraryPaneTest, TagEditorApplyWithoutEditsKeepsEveryField) {
    TUNVIRA_REQUIRE_TOOL("ffmpeg");
    TUNVIRA_REQUIRE_TOOL("ffprobe");
    const QString wav = Tone("tone.wav", 0.3);
    const struct {
        QString name, genre;
        QStringList codec;
    } cases[] = {
        {"a.flac", "J-Pop", {}},
        {"b.m4a", "Schlager", {"-c:a", "aac"}},
        {"c.mp3", "Chiptune Dub", {"-id3v2_version", "3"}},
        {"d.ogg", "80s", {}},
        {"e.wma", "Neue Deutsche Welle", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString file = m_dir.filePath(c.name);
        ASSERT_TRUE(ToneFixture::EncodeWithFfmpeg(wav, file,
                                                  QStringList(c.codec) << "-metadata"
                                                                       << "title=T " + c.name << "-metadata"
                                                                       << "genre=" + c.genre));
        const QString after = Tone("after.wav", 0.2);
        QFile::remove(Data("music.dat"));
        QFile(Data("music.dat")).open(QIODevice::WriteOnly);
        m_pane->ChooseFilesForTest = [&](const QString &) { return QStringList{file, after}; };
        m_pane->AddFiles();
        m_pane->StopPlayback();
        Click("All Title");
        ASSERT_EQ(Rows(), 2);
        m_pane->lv2->setCurrentItem(m_pane->lv2->topLevelItem(0));
        m_pane->OpenTagEditor();
        Tfm_id3 &editor = m_pane->TagEditor();
        EXPECT_EQ(editor.infoGenre->currentText(), c.genre);
        EXPECT_EQ(editor.infoYear->text(), "");
        EXPECT_EQ(editor.infoTrack->text(), "");
        QStringList notices;
        editor.NoticeForTest = [&](const QString &t) { notices << t; };
        editor.btnApplyClick();
        EXPECT_TRUE(notices.isEmpty()) << notices.join("; ").toStdString();
        editor.close();

        const QMap<QString, QString> tags = ProbeTags(file);
        EXPECT_EQ(tags.value("genre"), c.genre);
        EXPECT_EQ(tags.value("title"), "T " + c.name);
        for (const char *none : {"date", "track", "wm/year", "wm/tracknumber", "year"})
            EXPECT_FALSE(tags.contains(none)) << none << "=" << tags.value(none).toStdString();
        const std::vector<TrackRecord> records = TrackFile::ScanTrackFile(Data("music.dat"));
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].Path, file);
        EXPECT_EQ(records[0].Genre, c.genre.left(TrackRecord::kGenreCapacity));
        EXPECT_EQ(m_pane->lv2->topLevelItem(0)->text(3), c.genre.left(TrackRecord::kGenreCapacity));
        EXPECT_EQ(m_pane->lv2->currentItem(), m_pane->lv2->topLevelItem(0));
    }

    // A listed genre is still chosen from the list, and an edit of the year is written.
    const QString file = m_dir.filePath("c.mp3");
    Tfm_id3 &editor = m_pane->TagEditor();
    editor.ShowFor(file);
    editor.infoGenre->setCurrentIndex(17);
    editor.infoYear->setText("1987");
    editor.btnApplyClick();
    editor.close();
    const QMap<QString, QString> tags = ProbeTags(file);
    EXPECT_EQ(tags.value("genre"), "Rock");
    EXPECT_EQ(tags.value("date"), "1987");
}

// Whatever road starts a track, a file that cannot be played is reported; its record goes
// only when the file is gone, and the message says so.
TEST_F(LibraryPaneTest, AFileThatCannotPlayIsReportedAndKeptUnlessItIsGone) {
    const QString bad = m_dir.filePath("bad.mp3");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4000, '\x5a'));
    }
    TrackFile::AppendTrackIfAbsent(Data("music.dat"), {"", "Bad", "X", "Y", bad});
    Click("All Title");
    const std::function<void()> roads[] = {
        [&] { m_pane->lv2DblClick(); },
        [&] { m_pane->PlayPause(); },
    };
    for (const auto &road : roads) {
        m_notices.clear();
        m_pane->lv2->setCurrentItem(m_pane->lv2->topLevelItem(0));
        road();
        EXPECT_EQ(m_notices.size(), 1);
        EXPECT_FALSE(m_context.state.PlayerActive);
        EXPECT_EQ(PathsOf(Data("music.dat")), QStringList{bad});
        EXPECT_EQ(Rows(), 1);
    }
    QFile::remove(bad);
    m_notices.clear();
    m_pane->lv2->setCurrentItem(m_pane->lv2->topLevelItem(0));
    m_pane->lv2DblClick();
    ASSERT_EQ(m_notices.size(), 1);
    EXPECT_TRUE(m_notices[0].contains("no longer exists")) << m_notices[0].toStdString();
    EXPECT_TRUE(PathsOf(Data("music.dat")).isEmpty());
    EXPECT_EQ(Rows(), 0);
}

TEST_F(LibraryPaneTest, AddFileSkipsAnUnreadableFileAndAddsTheRest) {
    const QString missing = m_dir.filePath("vanished.ogg"); // the reader cannot open it
    const QStringList files = {Tone("one.wav", 0.2), missing, Tone("three.wav", 0.2)};
    m_pane->ChooseFilesForTest = [&](const QString &) { return files; };
    Click("All Title");
    m_pane->AddFiles();
    EXPECT_EQ(PathsOf(Data("music.dat")), (QStringList{files[0], files[2]}));
    ASSERT_EQ(m_notices.size(), 1);
    EXPECT_TRUE(m_notices[0].contains("vanished.ogg")) << m_notices[0].toStdString();
    EXPECT_EQ(Rows(), 2);
}

// Runs a tool to its end; false (with its output in the test log) when it fails.
bool RunTool(const QString &program, const QStringList &args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok)
        ADD_FAILURE() << program.toStdString() << ": " << p.readAll().toStdString();
    return ok;
}

// Files tagged the way today's tools tag them (ID3v2 only, Vorbis comments in FLAC and Opus,
// an M4A item list) enter the library with their tags and each of them plays.
TEST_F(LibraryPaneTest, ModernlyTaggedFilesKeepTheirTagsAndPlay) {
    TUNVIRA_REQUIRE_TOOL("ffmpeg");
    TUNVIRA_REQUIRE_TOOL("lame");
    TUNVIRA_REQUIRE_TOOL("flac");
    TUNVIRA_REQUIRE_TOOL("opusenc");
    const QString wav = Tone("tone.wav", 0.3);
    const struct {
        QString name, program;
        QStringList args; // the output path follows them
        QString title, artist, album, genre;
    } cases[] = {
        {"a.flac", "flac", {"--silent", "-f", "-T", "TITLE=Flac Song", "-T", "ARTIST=Flac Band", "-T", "ALBUM=Lossless",
                            "-T", "GENRE=Jazz", wav, "-o"},
         "Flac Song", "Flac Band", "Lossless", "Jazz"},
        {"b.mp3", "lame", {"--quiet", "--id3v2-only", "--tt", "Only V2", "--ta", "V2 Band", "--tl", "Modern",
                           "--tg", "Rock", wav},
         "Only V2", "V2 Band", "Modern", "Rock"},
        {"c.m4a", "ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", "-metadata", "title=Apple Song",
                             "-metadata", "artist=M4A Band", "-metadata", "album=Container", "-metadata",
                             "genre=Blues"},
         "Apple Song", "M4A Band", "Container", "Blues"},
        // Outside text: a line break in a tag would break the library's rows and tree file.
        {"d.opus", "opusenc", {"--quiet", "--title", "Two\nLines", "--artist", "  Opus Band ", "--album",
                               QString(120, 'x'), "--genre", "Dance", wav},
         "Two Lines", "Opus Band", QString(100, 'x'), "Dance"},
        // Opus named .ogg, as many tools name it.
        {"e.ogg", "opusenc", {"--quiet", "--title", "Opus In Ogg", "--artist", "Ogg Band", "--album", "Named Ogg",
                              "--genre", "Pop", wav},
         "Opus In Ogg", "Ogg Band", "Named Ogg", "Pop"},
        {"untagged.flac", "flac", {"--silent", "-f", wav, "-o"}, "untagged.flac", "Unknown Artist", "Unknown Album", ""},
    };
    QStringList files;
    for (const auto &c : cases) {
        files << m_dir.filePath(c.name);
        ASSERT_TRUE(RunTool(c.program, QStringList(c.args) << files.last())) << c.name.toStdString();
    }
    m_pane->ChooseFilesForTest = [&](const QString &) { return files; };
    Click("All Title");
    m_pane->AddFiles();
    EXPECT_TRUE(m_notices.isEmpty()) << m_notices.join("; ").toStdString();

    const std::vector<TrackRecord> records = TrackFile::ScanTrackFile(Data("music.dat"));
    ASSERT_EQ(records.size(), std::size(cases));
    for (size_t i = 0; i < records.size(); ++i) {
        const auto &c = cases[i];
        EXPECT_EQ(records[i].Path, files[int(i)]);
        EXPECT_EQ(records[i].Title, c.title) << c.name.toStdString();
        EXPECT_EQ(records[i].Artist, c.artist) << c.name.toStdString();
        EXPECT_EQ(records[i].Album, c.album) << c.name.toStdString();
        EXPECT_EQ(records[i].Genre, c.genre) << c.name.toStdString();
    }
    EXPECT_TRUE(LibraryTree::FindArtistNode(m_pane->LibraryTree(), "Flac Band").isValid());

    // The queue starts with the FLAC and runs through every format to its end.
    const AppState &s = m_context.state;
    EXPECT_EQ(m_pane->Player().CurrentFile(), files[0]);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_pane->CurrentTrackIndex() == 1; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !s.PlayerActive; }, 30000));
    EXPECT_EQ(m_pane->CurrentTrackIndex(), int(std::size(cases)) - 1);
    EXPECT_EQ(Rows(), int(std::size(cases))) << "a track that cannot play is taken off the list";
}

// A record written by another tool with a path that is not UTF-8 can still be removed.
TEST_F(LibraryPaneTest, DelFileRemovesARecordWhosePathIsNotUtf8) {
    QByteArray record = TrackRecord{"", "Old", "Someone", "Album", "x"}.Encode();
    const QByteArray latin1Path = "/music/Caf\xe9.mp3";
    record[294] = char(latin1Path.size());
    record.replace(295, latin1Path.size(), latin1Path);
    {
        QFile f(Data("music.dat"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(record);
    }
    Click("All Title");
    ASSERT_EQ(Rows(), 1);
    m_pane->lv2->setCurrentItem(m_pane->lv2->topLevelItem(0));
    m_pane->DeleteSelected();
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(QFileInfo(Data("music.dat")).size(), 0);
}

// Watches a FIFO while `work` runs: a reader that waits on it (an open that blocks) is let go
// by a writer that appears and closes at once, and the watch says it had to.
bool BlockedOnFifo(const QString &fifo, const std::function<void()> &work) {
    std::atomic<bool> done{false}, blocked{false};
    std::thread watch([&] {
        const QByteArray name = QFile::encodeName(fifo);
        while (!done) {
            // Succeeds only while a reader has the FIFO open, that is, while it waits.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                blocked = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    work();
    done = true;
    watch.join();
    return blocked;
}

// A FIFO with an audio name never makes Rescan or Add file wait; Rescan passes it over, and
// naming it on the command line or in Add file (a drop goes the same road) says what it is.
TEST_F(LibraryPaneTest, FifosAreNeverOpenedAndANamedOneIsReported) {
    const QString folder = m_dir.filePath("scan");
    QDir().mkpath(folder);
    const QString good = folder + "/good.wav", fifo = folder + "/pipe.mp3";
    ASSERT_TRUE(ToneFixture::WriteToneWav(good, 8000, 1, 0.2));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);

    m_pane->ChooseFolderForTest = [&] { return folder; };
    EXPECT_FALSE(BlockedOnFifo(fifo, [&] { m_pane->ScanFolder(); })) << "Rescan opened the FIFO";
    EXPECT_EQ(PathsOf(Data("music.dat")), QStringList{good});

    Click("All Title");
    m_pane->ChooseFilesForTest = [&](const QString &) { return QStringList{fifo, good}; };
    EXPECT_FALSE(BlockedOnFifo(fifo, [&] { m_pane->AddFiles(); })) << "Add file opened the FIFO";
    ASSERT_EQ(m_notices.size(), 1);
    EXPECT_TRUE(m_notices[0].contains("pipe.mp3") && m_notices[0].contains("named pipe")) << m_notices[0].toStdString();
    EXPECT_EQ(PathsOf(Data("music.dat")), QStringList{good});
    m_pane->StopPlayback();

    QString error;
    EXPECT_FALSE(BlockedOnFifo(fifo, [&] {
        try {
            m_pane->AddCommandLineFile(fifo);
        } catch (const TunviraError &e) {
            error = e.Message();
        }
    })) << "the command line opened the FIFO";
    EXPECT_TRUE(error.contains("pipe.mp3") && error.contains("named pipe")) << error.toStdString();
    EXPECT_EQ(PathsOf(Data("music.dat")), QStringList{good});
}

// A file in the queue that cannot start (empty, or not audio at all) is said like any other,
// and the queue goes on to the next track.
TEST_F(LibraryPaneTest, AQueuedFileThatCannotStartIsReportedAndTheQueueMovesOn) {
    const QString empty = m_dir.filePath("empty.mp3"), noise = m_dir.filePath("noise.mp3");
    QFile(empty).open(QIODevice::WriteOnly);
    {
        QFile f(noise);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3000, '\x5a'));
    }
    const QString first = Tone("first.wav", 0.2), last = Tone("last.wav", 0.2);
    // The empty and the bad file first in the queue, and in the middle of it.
    for (const QStringList &queue : {QStringList{empty, first, noise, last}, QStringList{first, empty, noise, last}}) {
        SCOPED_TRACE(queue.join(' ').toStdString());
        m_notices.clear();
        m_pane->StopPlayback();
        Click("All Title");
        m_pane->ChooseFilesForTest = [&](const QString &) { return queue; };
        m_pane->AddFiles();
        ASSERT_EQ(Rows(), 4);
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_pane->Player().CurrentFile() == last; }, 10000))
            << "the queue stopped at " << m_pane->CurrentTrackIndex();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m_context.state.PlayerActive; }, 10000));
        ASSERT_EQ(m_notices.size(), 2) << m_notices.join("; ").toStdString();
        EXPECT_TRUE(m_notices[0].contains("empty.mp3")) << m_notices[0].toStdString();
        EXPECT_TRUE(m_notices[1].contains("noise.mp3")) << m_notices[1].toStdString();
        EXPECT_EQ(Rows(), 4) << "files that are there stay listed";
    }
}

const char *const kAddWorker = "TUNVIRA_LIBRARY_ADD_WORKER";

// The adding half of the test below, in a child process: adds by each road, says so, and
// waits to be killed. Never returns.
[[noreturn]] void RunAddWorker(const QString &folder) {
    AppContext context;
    context.state.DataFolder = folder + "/record/";
    context.state.CurrentView = View::Library;
    QWidget surface;
    LibraryPane pane(&surface, context);
    pane.Start();
    pane.NoticeForTest = [](const QString &t) { fprintf(stderr, "notice: %s\n", qPrintable(t)); };
    pane.ChooseFilesForTest = [&](const QString &) { return QStringList{folder + "/added.wav"}; };
    pane.AddFiles();
    pane.ChooseFolderForTest = [&] { return folder + "/scanned"; };
    pane.ScanFolder();
    pane.AddCommandLineFile(folder + "/named.wav");
    fputs("added\n", stdout);
    fflush(stdout);
    for (;;)
        QThread::sleep(1);
}

// A kill after adding keeps the artist and album nodes of what was added; and a start whose
// tree lacks nodes (an older crash, a damaged tree file put aside) gets them back from the
// library itself.
TEST(LibraryTreeAfterKill, NodesOfAddedTracksSurviveAKillAndAreRebuiltAtStart) {
    if (const QString folder = qEnvironmentVariable(kAddWorker); !folder.isEmpty())
        RunAddWorker(folder);
    QTemporaryDir dir;
    const QString data = dir.filePath("record") + "/";
    QDir().mkpath(data);
    QDir().mkpath(dir.filePath("scanned"));
    for (const char *f : {"music.dat", "tp.dat"})
        QFile(data + f).open(QIODevice::WriteOnly);
    TextTreeModel builtIn;
    builtIn.BuildLibraryTree();
    builtIn.SaveFile(data + "tt.txt");
    const struct {
        const char *file, *artist, *album;
    } tracks[] = {{"added.wav", "Adder", "Added Album"},
                  {"scanned/scanned.wav", "Scanner", "Scanned Album"},
                  {"named.wav", "Commander", "Command Line"}};
    for (const auto &t : tracks) {
        ASSERT_TRUE(ToneFixture::WriteToneWav(dir.filePath(t.file), 8000, 1, 0.3));
        AudioInformation2 info;
        info.infoArtist = t.artist;
        info.infoAlbum = t.album;
        info.WriteTo(dir.filePath(t.file));
    }

    QProcess worker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kAddWorker, dir.path());
    worker.setProcessEnvironment(env);
    worker.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=LibraryTreeAfterKill.NodesOfAddedTracksSurviveAKillAndAreRebuiltAtStart"});
    ASSERT_TRUE(worker.waitForStarted());
    QByteArray said;
    while (!said.contains("added") && worker.waitForReadyRead(60000))
        said += worker.readAllStandardOutput();
    ASSERT_TRUE(said.contains("added")) << worker.readAllStandardError().toStdString();
    worker.kill();
    worker.waitForFinished();
    ASSERT_EQ(TrackFile::ScanTrackFile(data + "music.dat").size(), std::size(tracks));

    const auto expectNodes = [&](const TextTreeModel &tree, const char *when) {
        for (const auto &t : tracks) {
            EXPECT_TRUE(LibraryTree::FindArtistNode(tree, t.artist).isValid()) << t.artist << " " << when;
            EXPECT_TRUE(LibraryTree::FindAlbumNode(tree, t.album).isValid()) << t.album << " " << when;
        }
    };
    TextTreeModel afterKill;
    afterKill.LoadFile(data + "tt.txt");
    expectNodes(afterKill, "after the kill");

    // The next start with the tree an older crash left (or the built-in one that replaces a
    // damaged file): the nodes come back, and are saved.
    builtIn.SaveFile(data + "tt.txt");
    AppContext context;
    context.state.DataFolder = data;
    QWidget surface;
    LibraryPane pane(&surface, context);
    pane.LibraryTree().LoadFile(data + "tt.txt");
    pane.Start();
    expectNodes(pane.LibraryTree(), "at the next start");
    TextTreeModel saved;
    saved.LoadFile(data + "tt.txt");
    expectNodes(saved, "saved at the next start");
    EXPECT_EQ(saved.NodeCount(), pane.LibraryTree().NodeCount());
}

// An old file whose name is Latin-1, not UTF-8: Rescan adds it with the name's bytes, it
// plays, and the Add file dialog, which cannot show it, says where it is.
TEST_F(LibraryPaneTest, AFileNamedInLatin1IsAddedByRescanAndPlays) {
    TUNVIRA_REQUIRE_TOOL("ffmpeg");
    const QString folder = m_dir.filePath("old");
    QDir().mkpath(folder);
    const QString made = folder + "/made.mp3";
    ASSERT_TRUE(ToneFixture::EncodeWithFfmpeg(Tone("src.wav", 0.3), made,
                                              {"-write_id3v1", "1", "-metadata", "title=Latin Song"}));
    const QByteArray latin1 = QFile::encodeName(folder) + "/Caf\xe9.mp3";
    ASSERT_EQ(::rename(QFile::encodeName(made).constData(), latin1.constData()), 0);

    m_pane->ChooseFolderForTest = [&] { return folder; };
    m_pane->ScanFolder();
    const std::vector<TrackRecord> records = TrackFile::ScanTrackFile(Data("music.dat"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].StoredPath, latin1);
    EXPECT_EQ(records[0].Title, "Latin Song");
    EXPECT_EQ(QFileInfo(records[0].Path).fileName(), QString::fromUtf8("Café.mp3"));

    Click("All Title");
    ASSERT_EQ(Rows(), 1);
    m_pane->lv2->setCurrentItem(m_pane->lv2->topLevelItem(0));
    m_pane->PlayPause();
    EXPECT_TRUE(m_notices.isEmpty()) << m_notices.join("; ").toStdString();
    EXPECT_TRUE(m_context.state.PlayerActive);
    EXPECT_GT(m_pane->Player().DurationMs(), 200);
    m_pane->StopPlayback();

    // Rescan again adds no second record for the same bytes.
    m_pane->ScanFolder();
    EXPECT_EQ(TrackFile::ScanTrackFile(Data("music.dat")).size(), 1u);

    m_pane->ChooseFilesForTest = [](const QString &) { return QStringList{}; };
    m_settings->WriteString("File Manager", "add path", folder);
    m_pane->AddFiles();
    ASSERT_EQ(m_notices.size(), 1);
    EXPECT_TRUE(m_notices[0].contains(QString::fromUtf8("Café.mp3"))) << m_notices[0].toStdString();
}

// With no folder stored, the first Add file starts in the user's music folder (the XDG
// user-dirs entry), in the home folder when that is missing, and later where the last choice
// was made.
TEST_F(LibraryPaneTest, TheFirstAddFileStartsInTheMusicFolder) {
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QString config = m_dir.filePath("config"), music = m_dir.filePath("My Tunes");
    ASSERT_TRUE(QDir().mkpath(config));
    auto userDirs = [&](const QString &folder) {
        QFile f(config + "/user-dirs.dirs");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("XDG_MUSIC_DIR=\"" + folder.toUtf8() + "\"\n");
    };
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    QString asked;
    m_pane->ChooseFilesForTest = [&](const QString &folder) {
        asked = folder;
        return QStringList{};
    };
    userDirs(music); // not made yet
    m_pane->AddFiles();
    EXPECT_EQ(asked, QDir::homePath());
    ASSERT_TRUE(QDir().mkpath(music));
    m_pane->AddFiles();
    EXPECT_EQ(asked, music);
    const QString tone = Tone("one.wav", 0.2);
    m_pane->ChooseFilesForTest = [&](const QString &) { return QStringList{tone}; };
    m_pane->AddFiles();
    m_pane->ChooseFilesForTest = [&](const QString &folder) {
        asked = folder;
        return QStringList{};
    };
    m_pane->AddFiles();
    EXPECT_EQ(asked, m_dir.path());
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

// The search panel in the library view: case and accents do not matter, and a blank search
// lists nothing, as in the radio view.
TEST_F(LibraryPaneTest, SearchIgnoresAccentsAndABlankSearchListsNothing) {
    m_pane->AddFileList({Tone("Caf\u00e9 de Flore.wav", 0.2), Tone("Other.wav", 0.2)});
    m_pane->StopPlayback();
    const struct {
        int mode;
        const char *text;
        int rows;
    } cases[] = {
        {1, "cafe", 1}, {1, "CAF\u00c9 DE", 1}, {1, " fl\u00f6re ", 1}, {1, "", 0}, {1, "   ", 0}, {0, "", 0},
    };
    for (const auto &c : cases) {
        m_pane->SearchLibrary(c.mode, QString::fromUtf8(c.text));
        EXPECT_EQ(Rows(), c.rows) << c.text;
    }
}

} // namespace
