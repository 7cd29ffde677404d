// Real drag-enter and drop events sent to the main window, with the mime data a file manager
// or a browser hands over.
#include "AppInstallation.h"
#include "app/DropHandler.h"
#include "library/LibraryPane.h"
#include "library/TrackFile.h"
#include "library/TrackPlayer.h"
#include "radio/RadioPane.h"
#include "support/ToneFixture.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The mime data carries only a URL list and no text, so a drop of it is judged by its files alone.
// The caller owns the result; a call's .get() on the temporary stays valid until the end of that
// full expression, which covers both events of a DragAndDrop.
std::unique_ptr<QMimeData> Files(const QStringList &paths) {
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    return mime;
}

std::unique_ptr<QMimeData> Text(const QString &text) {
    auto mime = std::make_unique<QMimeData>();
    mime->setText(text);
    return mime;
}

// Whether the window takes the drag, then (when it does) the drop, as the platform sends them.
bool DragAndDrop(QWidget *window, const QMimeData *mime) {
    // The same point serves the window and a single text field: sendEvent names its receiver
    // directly, so the position does not choose the widget.
    const QPoint at(300, 200);
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    // QApplication delivers a drop to the widget that accepted the preceding drag enter. After a
    // refused enter there is no such target, so the drop reaches no widget and stays unaccepted,
    // as it was constructed.
    QApplication::sendEvent(window, &drop);
    // Both answers must agree, so the returned value stands for the whole gesture. This is an
    // EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(enter.isAccepted(), drop.isAccepted());
    return drop.isAccepted();
}

// True only if the file opened and took every byte. The QFile closes on return, so the content is
// flushed before a test hands the path on.
bool WriteFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Reads the saved "music.dat" rather than the window's list, so the tests check what reached the
// disk, in file order.
QStringList LibraryPaths(const Installation &inst) {
    QStringList out;
    for (const TrackRecord &r : TrackFile::ScanTrackFile(inst.Data("music.dat")))
        out << r.Path;
    return out;
}

TEST(DropOnWindow, AudioFilesAndFoldersJoinTheLibraryInTheLibraryView) {
    Installation inst;
    auto w = inst.Start();
    QTemporaryDir music;
    const QString album = music.filePath("Album");
    ASSERT_TRUE(QDir().mkpath(album + "/CD2"));
    // The two 01.wav files differ only by folder, and single.WAV has an upper-case extension; all
    // three must count as tracks.
    for (const QString &name : {album + "/01.wav", album + "/CD2/01.wav", music.filePath("single.WAV")})
        ASSERT_TRUE(ToneFixture::WriteToneWav(name, 44100, 2, 0.2));
    ASSERT_TRUE(WriteFile(album + "/cover.txt", "not audio")); // left in the folder, not added

    // The drop has to start from the radio view, or the later check for the library view would
    // prove no switch.
    ASSERT_EQ(w->State().CurrentView, View::Radio);
    ASSERT_TRUE(DragAndDrop(w.get(), Files({album, music.filePath("single.WAV")}).get()));

    // The order is part of the check: the folder's own file, then its subfolder's, then the second
    // dropped item.
    const QStringList expected = {album + "/01.wav", album + "/CD2/01.wav", music.filePath("single.WAV")};
    EXPECT_EQ(LibraryPaths(inst), expected);
    EXPECT_EQ(w->State().CurrentView, View::Library);
    EXPECT_EQ(w->State().CurrentNodeName, "Now Playing");
    QTreeWidget *lv2 = w->Library()->lv2;
    ASSERT_EQ(lv2->topLevelItemCount(), 3);
    EXPECT_TRUE(lv2->isVisible());
    // Rows 0 and 1 share a file name, so the full path in column 4 is what tells them apart.
    EXPECT_EQ(lv2->topLevelItem(1)->text(4), album + "/CD2/01.wav");
    EXPECT_EQ(w->Library()->Player().CurrentFile(), expected[0]);
    EXPECT_TRUE(inst.notices.isEmpty()) << inst.notices.join("; ").toStdString();
    // Locals are destroyed in reverse order, so the music folder is removed while the window still
    // exists; playback has to end before that.
    w->Library()->StopPlayback();
}

// A FIFO with an audio name is never opened (that would wait forever); the drop says what it is.
TEST(DropOnWindow, ADroppedFifoIsNamedInAMessageAndNeverOpened) {
    Installation inst;
    auto w = inst.Start();
    QStringList said;
    w->Library()->NoticeForTest = [&](const QString &text) { said << text; };
    QTemporaryDir music;
    const QString fifo = music.filePath("live.mp3");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    // The drop is accepted although nothing is added: the user learns the reason from the message,
    // not from a refused drag.
    EXPECT_TRUE(DragAndDrop(w.get(), Files({fifo}).get()));
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains("live.mp3") && said[0].contains("named pipe")) << said[0].toStdString();
    EXPECT_TRUE(LibraryPaths(inst).isEmpty());
    EXPECT_FALSE(w->State().PlayerActive);
}

TEST(DropOnWindow, PlaylistFilesAndAddressesOpenInTheRadioEntryPanel) {
    Installation inst;
    auto w = inst.Start();
    RadioPane *radio = w->Radio();
    QTemporaryDir dir;
    const QString pls = dir.filePath("station.PLS");
    // With two entries listed, the first one is expected in the address field; the upper-case .PLS
    // must be recognised too.
    ASSERT_TRUE(WriteFile(pls, "[playlist]\nFile1=http://127.0.0.1:8000/first\nFile2=http://127.0.0.1:8000/second\n"
                               "NumberOfEntries=2\n"));
    const QString m3u = dir.filePath("list.m3u");
    ASSERT_TRUE(WriteFile(m3u, "#EXTM3U\nfile:///etc/passwd\nhttps://127.0.0.1/secure\n"));
    const struct {
        const char *name;
        std::unique_ptr<QMimeData> mime;
        QString address;
    } cases[] = {
        {"pls file", Files({pls}), "http://127.0.0.1:8000/first"},
        {"m3u file, its file entry skipped", Files({m3u}), "https://127.0.0.1/secure"},
        {"address text", Text("  http://127.0.0.1:8000/live\n"), "http://127.0.0.1:8000/live"},
        {"link from a browser", Files({}), "https://127.0.0.1:8443/radio.pls"},
    };
    // Files() makes only local file URLs, so its empty list is replaced here by a web address.
    // That address is expected in the field unchanged, even though it ends in .pls.
    cases[3].mime->setUrls({QUrl("https://127.0.0.1:8443/radio.pls")});
    for (const auto &c : cases) {
        // Hidden and emptied before each round, so a visible panel and its address can come only
        // from this round's drop.
        radio->panel_radio->hide();
        radio->url->clear();
        EXPECT_TRUE(DragAndDrop(w.get(), c.mime.get())) << c.name;
        EXPECT_TRUE(radio->panel_radio->isVisible()) << c.name;
        EXPECT_EQ(radio->url->text(), c.address) << c.name;
    }
    EXPECT_EQ(w->State().CurrentView, View::Radio);
    EXPECT_FALSE(w->State().StationPlaying) << "the user starts it with Audition";
    EXPECT_TRUE(LibraryPaths(inst).isEmpty());

    // A playlist without a stream address says so and leaves the panel as it was.
    const QString empty = dir.filePath("empty.m3u");
    ASSERT_TRUE(WriteFile(empty, "#EXTM3U\n/home/user/song.mp3\n"));
    radio->panel_radio->hide();
    // The result is left unchecked here; what counts is the hidden panel and the notice.
    DragAndDrop(w.get(), Files({empty}).get());
    EXPECT_FALSE(radio->panel_radio->isVisible());
    // Exactly one notice also proves that the four accepted drops before it raised none.
    ASSERT_EQ(inst.notices.size(), 1);
    EXPECT_TRUE(inst.notices[0].contains("empty.m3u")) << inst.notices[0].toStdString();
}

// The launcher offers Tunvira for playlists: one opened from the file browser arrives on the
// command line and opens in the radio entry panel as a dropped one does.
TEST(DropOnWindow, APlaylistOnTheCommandLineOpensInTheRadioEntryPanel) {
    Installation inst;
    QTemporaryDir dir;
    const QString pls = dir.filePath("station.pls");
    ASSERT_TRUE(WriteFile(pls, "[playlist]\nFile1=http://127.0.0.1:8000/first\nNumberOfEntries=1\n"));
    // The playlist must be written before this start, which gets its path as an argument.
    auto w = inst.Start({pls});
    EXPECT_EQ(w->State().CurrentView, View::Radio);
    EXPECT_TRUE(w->Radio()->panel_radio->isVisible());
    EXPECT_EQ(w->Radio()->url->text(), "http://127.0.0.1:8000/first");
    EXPECT_TRUE(LibraryPaths(inst).isEmpty());
    EXPECT_TRUE(inst.notices.isEmpty()) << inst.notices.join('\n').toStdString();
}

TEST(DropOnWindow, AnythingElseIsRefusedAndChangesNothing) {
    Installation inst;
    auto w = inst.Start();
    QTemporaryDir dir;
    const QString wav = dir.filePath("song.wav"), txt = dir.filePath("notes.txt"), pls = dir.filePath("s.pls");
    ASSERT_TRUE(ToneFixture::WriteToneWav(wav, 44100, 2, 0.2));
    ASSERT_TRUE(WriteFile(txt, "hello"));
    ASSERT_TRUE(WriteFile(pls, "[playlist]\nFile1=http://127.0.0.1/x\n"));
    // Each case holds one reason for refusal. In the mixed case a single text file turns down the
    // valid song.wav beside it; in the last two, the data would be taken in the radio view, so
    // only the current view decides.
    const struct {
        const char *name;
        std::unique_ptr<QMimeData> mime;
        View view;
    } cases[] = {
        {"text file", Files({txt}), View::Radio},
        {"audio with a text file", Files({wav, txt}), View::Radio},
        {"missing file", Files({dir.filePath("gone.mp3")}), View::Radio},
        {"other scheme", Text("ftp://127.0.0.1/stream"), View::Radio},
        {"javascript", Text("javascript:alert(1)"), View::Radio},
        {"two lines of text", Text("http://127.0.0.1/a\nhttp://127.0.0.1/b"), View::Radio},
        {"nothing usable", std::make_unique<QMimeData>(), View::Radio},
        {"address outside the radio view", Text("http://127.0.0.1/a"), View::Library},
        {"playlist outside the radio view", Files({pls}), View::Library},
    };
    for (const auto &c : cases) {
        // The loop switches to the library view but never back, so the Library cases must stay at
        // the end: a Radio case after them would fail its view check.
        if (c.view == View::Library && w->State().CurrentView != View::Library)
            w->ShowLibraryView(false);
        // Classify is asked directly as well as through the events, so a failure shows whether the
        // decision or its handling by the window went wrong. The view passed in must match the
        // window's own.
        EXPECT_EQ(DropHandler::Classify(c.mime.get(), c.view).kind, DropHandler::Kind::Refused) << c.name;
        EXPECT_FALSE(DragAndDrop(w.get(), c.mime.get())) << c.name;
        EXPECT_EQ(w->State().CurrentView, c.view) << c.name;
        EXPECT_FALSE(w->Radio()->panel_radio->isVisible()) << c.name;
        EXPECT_TRUE(LibraryPaths(inst).isEmpty()) << c.name;
        EXPECT_FALSE(w->State().PlayerActive) << c.name;
    }
    EXPECT_TRUE(inst.notices.isEmpty()) << inst.notices.join("; ").toStdString();
}

// The radio entry panel's text fields would take a dropped file as its address text; the
// window's drop handling gets it first. Plain text still goes into the field.
TEST(DropOnWindow, FilesDroppedOnATextFieldGoThroughTheWindow) {
    Installation inst;
    auto w = inst.Start();
    RadioPane *radio = w->Radio();
    radio->ShowRadioPanel();
    QTemporaryDir dir;
    const QString wav = dir.filePath("song.wav"), txt = dir.filePath("notes.txt");
    ASSERT_TRUE(ToneFixture::WriteToneWav(wav, 44100, 2, 0.2));
    ASSERT_TRUE(WriteFile(txt, "hello"));
    // A known text in the field reveals any path or address inserted by the drops below.
    radio->egenre->setText("Jazz");
    // File managers hand the addresses over as text too, which a text field would take.
    auto fromFileManager = [](const QString &path) {
        // Carries the same file twice, as a URL and as text, so the field has something it could
        // insert if the window did not step in.
        auto mime = Files({path});
        mime->setText(QUrl::fromLocalFile(path).toString());
        return mime;
    };

    EXPECT_FALSE(DragAndDrop(radio->egenre, fromFileManager(txt).get())) << "refused as on the window";
    EXPECT_EQ(radio->egenre->text(), "Jazz");
    EXPECT_TRUE(LibraryPaths(inst).isEmpty());

    EXPECT_TRUE(DragAndDrop(radio->egenre, fromFileManager(wav).get()));
    EXPECT_EQ(radio->egenre->text(), "Jazz");
    EXPECT_EQ(LibraryPaths(inst), QStringList{wav});
    EXPECT_EQ(w->State().CurrentView, View::Library);
    // Stops the track that the accepted drop started, before its temporary folder is removed and
    // the view changes.
    w->Library()->StopPlayback();

    // A word dragged from a document is the field's.
    w->ShowRadioView();
    // The audio drop left the window in the library view, so the radio view and its panel are
    // brought back before the field is used again.
    radio->ShowRadioPanel();
    // Emptied so the result is exactly "Blues" wherever in the field the word is inserted; with
    // "Jazz" still there the two would be mixed.
    radio->egenre->clear();
    DragAndDrop(radio->egenre, Text("Blues").get());
    EXPECT_EQ(radio->egenre->text(), "Blues");
}

} // namespace
