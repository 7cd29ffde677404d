// The recorder through the main window on the null device: the skin's record and stop buttons,
// the recordings list, tags, failures and exit.
#include "recording_fixture.h"

#include "engines/skin/Skin.h"
#include "engines/suite/AudioInformation2.h"
#include "core/TunviraError.h"
#include "engines/suite/AudioRecord2.h"
#include "library/LibraryPane.h"
#include "library/TrackFile.h"
#include "radio/RadioPane.h"
#include "recording/RecordingPane.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_setting.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QtEndian>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

constexpr int kWav = 1;
constexpr int kFromDateTime = 2;
const QDateTime kNow(QDate(2026, 2, 1), QTime(20, 15, 30));

class RecordingPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        inst.Store(kWav, kFromDateTime);
        w = inst.Start();
        ASSERT_TRUE(w->State().Started);
        pane = w->Recorder();
        pane->Now = [] { return kNow; };
        pane->OpenFolder = [this](const QString &folder) { opened << folder; };
        pane->Notice = [this, show = pane->Notice](const QString &text) {
            notices << text;
            if (showNotices)
                show(text);
        };
        SharedCommands &c = w->Context().commands;
        auto show = c.SetTimeDisplay;
        c.SetTimeDisplay = [this, show](const QString &text) {
            shown << text;
            show(text);
        };
        inst.PlayTone(1000);
    }

    // Runs until the current file holds at least `ms` of audio.
    bool RecordFor(int ms) {
        return QTest::qWaitFor([&] { return shown.size() && shown.last().startsWith("R:") &&
                                            shown.last().mid(2) >= RecordingName(ms); }, 20000);
    }
    static QString RecordingName(int ms) { return QTime(0, 0).addMSecs(ms).toString("HH:mm:ss"); }

    QTreeWidget *List() const { return w->Radio()->LV_R; }

    RecordingInstallation inst;
    std::unique_ptr<Tfm_main> w;
    RecordingPane *pane = nullptr;
    QStringList opened, notices, shown;
    bool showNotices = false; // the real box as well
};

} // namespace

TEST_F(RecordingPaneTest, RecordButtonRecordsTheLineIntoAListedTaggedFile) {
    w->SkinClickName("btnrec");
    ASSERT_TRUE(w->State().Recording);
    ASSERT_TRUE(RecordFor(1000)) << shown.join(' ').toStdString();
    // A second press while recording changes nothing.
    const QString path = pane->RecordingPath;
    w->SkinClickName("btnrec");
    EXPECT_EQ(pane->RecordingPath, path);
    w->SkinClickName("btnstop");
    EXPECT_FALSE(w->State().Recording);

    EXPECT_EQ(path, inst.OutputFolder() + "01-02-2026--20;15;30.wav");
    ASSERT_EQ(List()->topLevelItemCount(), 1);
    const QTreeWidgetItem *row = List()->topLevelItem(0);
    EXPECT_EQ(row->text(0), "01-02-2026--20;15;30.wav");
    EXPECT_EQ(row->text(1), "Other");
    EXPECT_GE(row->text(2), "00:00:01");
    EXPECT_EQ(row->text(3), path);
    EXPECT_EQ(List()->currentItem(), row);
    EXPECT_FALSE(w->State().RecordingsListConcealed);
    EXPECT_EQ(shown.last(), "00:00:00");
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();

    EXPECT_TRUE(RecordingCheck::WavHeaderComplete(path));
    int rate = 0;
    const auto samples = RecordingCheck::Decode(path, &rate);
    EXPECT_GE(samples.size(), rate);
    EXPECT_NEAR(RecordingCheck::Frequency(samples, rate), 1000.0, 5.0);
    AudioInformation2 tags;
    tags.ReadFrom(path);
    EXPECT_EQ(tags.infoGenreS, "Other");

    // The same name again (same second) gets a counter instead of replacing the first file.
    w->SkinClickName("btnrec");
    ASSERT_TRUE(RecordFor(200));
    w->SkinClickName("btnstop");
    EXPECT_EQ(pane->RecordingPath, inst.OutputFolder() + "01-02-2026--20;15;30 (2).wav");
    EXPECT_EQ(List()->topLevelItemCount(), 2);
    EXPECT_EQ(RecordingCheck::Decode(path).size(), samples.size());

    // "Del file" removes the selected rows and leaves the files.
    List()->selectAll();
    pane->act_DelFile->trigger();
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(pane->RecordingPath));
}

TEST_F(RecordingPaneTest, StopOutsideTheRadioViewOpensTheFolderOnly) {
    w->SkinClickName("local");
    w->SkinClickName("btnrec");
    ASSERT_TRUE(RecordFor(200));
    // As the schedule stops it (the skin's stop also stops the library player, which resets
    // the time label).
    pane->StopRecordingOrRadio();
    EXPECT_FALSE(w->State().Recording);
    EXPECT_EQ(opened, QStringList{inst.OutputFolder()});
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_TRUE(shown.last().startsWith("R:"));
    EXPECT_TRUE(RecordingCheck::WavHeaderComplete(pane->RecordingPath));
}

TEST_F(RecordingPaneTest, AFailedDeviceEndsThroughTheOrdinaryStop) {
    w->AudioRecord1->SetDevice(7); // no such device
    w->SkinClickName("btnrec");
    EXPECT_FALSE(w->State().Recording);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains("could not be started")) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains("no file was kept")) << notices[0].toStdString();
    // A file without audio is no recording: not kept, not listed.
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_TRUE(QDir(inst.OutputFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // The flag is free again: the next start runs once the device is back.
    w->AudioRecord1->SetDevice(0);
    w->SkinClickName("btnrec");
    EXPECT_TRUE(w->State().Recording);
    w->SkinClickName("btnstop");
}

TEST_F(RecordingPaneTest, AFileThatCannotBeCreatedLeavesNothingRunning) {
    SettingsStore(SettingsStore::DefaultPath()).WriteString("video", "path", inst.OutputFolder() + "missing/deeper");
    EXPECT_ANY_THROW(pane->StartRecording());
    EXPECT_FALSE(w->State().Recording);
    EXPECT_FALSE(pane->Record().Running());
}

// A full disk (here: the process's file size limit) stops the recording with a message; what
// was written stays a playable file (a WAV with a complete header).
TEST_F(RecordingPaneTest, FullDiskStopsWithAMessageAndAPlayableFile) {
    struct Case {
        int format;
        rlim_t limit;
    } cases[] = {{kWav, 96 * 1024 + 2}, {0 /* MP3 */, 24 * 1024}}; // the WAV cut inside a frame
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        notices.clear();
        List()->clear();
        w->Options()->scmb->setCurrentIndex(c.format);
        pane->Now = [&c] { return kNow.addSecs(c.format); };
        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        small.rlim_cur = c.limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        w->SkinClickName("btnrec");
        const bool stopped = QTest::qWaitFor([&] { return !w->State().Recording; }, 20000);
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        ASSERT_TRUE(stopped);
        ASSERT_FALSE(notices.isEmpty());
        EXPECT_TRUE(notices[0].startsWith("The recording stopped:")) << notices[0].toStdString();
        ASSERT_EQ(List()->topLevelItemCount(), 1);
        const QString path = pane->RecordingPath;
        EXPECT_TRUE(notices[0].contains(QDir::toNativeSeparators(path))) << notices[0].toStdString();
        int rate = 0;
        const auto samples = RecordingCheck::Decode(path, &rate);
        if (c.format == kWav) {
            EXPECT_TRUE(RecordingCheck::WavHeaderComplete(path));
            // Whole frames only, and the list shows the length on disk.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            const qsizetype at = bytes.indexOf("data", 12);
            ASSERT_GT(at, 0);
            const qint64 data = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
            EXPECT_EQ(data, bytes.size() - at - 8);
            EXPECT_EQ(data % 4, 0) << data;
            EXPECT_EQ(List()->topLevelItem(0)->text(2), RecordingName(int(data / 4 * 1000 / rate)));
        }
        EXPECT_GT(samples.size(), rate / 10);
        EXPECT_NEAR(RecordingCheck::Frequency(samples, rate), 1000.0, 5.0);
    }
}

// A disk with no room at all refuses the recording: no empty file in the list or the folder,
// and the message does not promise audio that is not there.
TEST_F(RecordingPaneTest, FullDiskRefusesTheRecordingAndLeavesNothing) {
    for (int format : {kWav, 0 /* MP3 */}) {
        SCOPED_TRACE(format);
        notices.clear();
        w->Options()->scmb->setCurrentIndex(format);
        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = before;
        none.rlim_cur = 0;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
        QString refused;
        try {
            pane->StartRecording();
        } catch (const TunviraError &e) {
            refused = e.Message();
        }
        const bool stopped = QTest::qWaitFor([&] { return !w->State().Recording; }, 20000);
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        ASSERT_TRUE(stopped);
        EXPECT_FALSE(refused.isEmpty() && notices.isEmpty()) << "the user is told";
        for (const QString &text : notices + QStringList{refused})
            EXPECT_FALSE(text.contains(" are in ") || text.contains(" is in ")) << text.toStdString();
        EXPECT_EQ(List()->topLevelItemCount(), 0);
        EXPECT_TRUE(QDir(inst.OutputFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << QDir(inst.OutputFolder()).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString();
    }
}

// A stream title of 300 characters names the file, cut to fit with every hidden name made from
// it (the file being written, its tag work copy), so the recording is made and tagged.
TEST_F(RecordingPaneTest, ALongStreamTitleIsRecordedAndTagged) {
    const QString title = QString("Very long title ").repeated(19).left(300);
    w->Options()->scmb->setCurrentIndex(0); // MP3: tags through a work copy
    w->Options()->set_cb_name->setCurrentIndex(0); // from the station name
    w->State().StationPlaying = true;
    w->Radio()->Lstatus->setText(title);
    w->Radio()->egenre->setText("Talk");
    w->SkinClickName("btnrec");
    ASSERT_TRUE(RecordFor(500));
    pane->StopRecordingOrRadio();
    w->State().StationPlaying = false;
    EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
    ASSERT_EQ(List()->topLevelItemCount(), 1);
    const QString path = pane->RecordingPath;
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("Very long title")) << path.toStdString();
    AudioInformation2 tags;
    tags.ReadFrom(path);
    EXPECT_EQ(tags.infoTitle, title);
    EXPECT_EQ(tags.infoGenreS, "Talk");
    EXPECT_EQ(QDir(inst.OutputFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
}

// Leaving the program (the main loop ending, as the close and a second start do) ends the
// recording through the ordinary stop; a window torn down without it still closes the file.
TEST_F(RecordingPaneTest, ExitLeavesACompleteFile) {
    w->SkinClickName("btnrec");
    ASSERT_TRUE(RecordFor(500));
    const QString first = pane->RecordingPath;
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec();
    EXPECT_FALSE(w->State().Recording);
    EXPECT_EQ(List()->topLevelItemCount(), 1);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(RecordingCheck::WavHeaderComplete(first));

    pane->Now = [] { return kNow.addSecs(1); };
    w->SkinClickName("btnrec");
    ASSERT_TRUE(RecordFor(500));
    const QString second = pane->RecordingPath;
    ASSERT_NE(second, first);
    w.reset();
    EXPECT_TRUE(RecordingCheck::WavHeaderComplete(second));
    int rate = 0;
    EXPECT_GE(RecordingCheck::Decode(second, &rate).size(), rate / 2);
}

TEST_F(RecordingPaneTest, RecordingsCanBeAddedToTheLibrary) {
    w->Options()->ck_addlib->setChecked(true);
    w->SkinClickName("btnrec");
    ASSERT_TRUE(RecordFor(200));
    w->SkinClickName("btnstop");
    const auto records = TrackFile::ScanTrackFile(inst.DataFile("music.dat"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Path, pane->RecordingPath);
    // Off (the default), nothing is added.
    w->Options()->ck_addlib->setChecked(false);
    w->SkinClickName("btnrec");
    w->SkinClickName("btnstop");
    EXPECT_EQ(TrackFile::ScanTrackFile(inst.DataFile("music.dat")).size(), 1u);
}

TEST_F(RecordingPaneTest, RecordingsListPlaysAndMarksTheRowPlaying) {
    for (int k = 0; k < 2; ++k) {
        pane->Now = [k] { return kNow.addSecs(k); };
        w->SkinClickName("btnrec");
        ASSERT_TRUE(RecordFor(200));
        w->SkinClickName("btnstop");
    }
    ASSERT_EQ(List()->topLevelItemCount(), 2);
    AppState &s = w->State();

    // A click with nothing selected selects the first row and hands the play button to the list.
    List()->clearSelection();
    s.StationListActive = true;
    pane->LV_RClick();
    EXPECT_EQ(List()->currentItem(), List()->topLevelItem(0));
    EXPECT_FALSE(s.StationListActive);
    EXPECT_FALSE(pane->RowColour(0).isValid());

    // A double click plays the selected row; only its row is sky blue.
    List()->setCurrentItem(List()->topLevelItem(1));
    pane->LV_RDblClick();
    ASSERT_TRUE(s.PlayerActive);
    EXPECT_EQ(w->Context().commands.PlayingFilePath(), List()->topLevelItem(1)->text(3));
    EXPECT_EQ(pane->RowColour(1), QColor(166, 202, 240));
    EXPECT_EQ(pane->RowColour(0), QColor(Qt::white));
    // With nothing selected, a mouse-down selects the playing row, so the menu acts on it.
    List()->clearSelection();
    pane->LV_RMouseDown(Qt::RightButton);
    EXPECT_EQ(List()->currentItem(), List()->topLevelItem(1));
    EXPECT_TRUE(List()->currentItem()->isSelected());
    pane->act_Stop->trigger();
    EXPECT_FALSE(s.PlayerActive);

    pane->act_Id3Info->trigger();
    EXPECT_EQ(s.TagFilePath, List()->topLevelItem(1)->text(3));
}

// The device chosen in the Options dialog is the one recorded from, and Ok keeps it.
TEST_F(RecordingPaneTest, TheChosenDeviceIsRecordedFrom) {
    Tfm_setting *o = w->Options();
    ASSERT_EQ(o->cb_rd->count(), 1); // the null device
    EXPECT_EQ(o->cb_rdson->currentText(), "Tunvira playback");
    o->cb_rd->addItem("Gone device");
    o->cb_rd->setCurrentIndex(1);
    w->SkinClickName("btnrec");
    EXPECT_FALSE(w->State().Recording);
    ASSERT_EQ(notices.size(), 1);
    o->cb_rd->setCurrentIndex(0);
    EXPECT_EQ(o->cb_rdson->currentText(), "Tunvira playback");
    w->SkinClickName("btnrec");
    EXPECT_TRUE(w->State().Recording);
    w->SkinClickName("btnstop");
    o->btn_okClick();
    EXPECT_EQ(SettingsStore(SettingsStore::DefaultPath()).ReadInteger("rd", "rd", -1), 0);
}

// An empty output folder setting records into the default output folder.
TEST_F(RecordingPaneTest, AnEmptyFolderSettingUsesTheDefaultFolder) {
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    SettingsStore(SettingsStore::DefaultPath()).WriteString("video", "path", "");
    w->SkinClickName("btnrec");
    ASSERT_TRUE(RecordFor(200));
    w->SkinClickName("btnstop");
    qputenv("HOME", oldHome);
    EXPECT_EQ(QFileInfo(pane->RecordingPath).absolutePath(), QFileInfo(home.filePath("Music")).absoluteFilePath());
    EXPECT_TRUE(QFileInfo::exists(pane->RecordingPath));
}

// A device that stops delivering (here the mixer behind the loopback line closes) ends the
// recording with a message; the file is complete.
TEST_F(RecordingPaneTest, ADeviceThatStopsDeliveringEndsTheRecording) {
    pane->Record().StallLimitMs = 300;
    w->SkinClickName("btnrec");
    ASSERT_TRUE(RecordFor(200));
    DeviceMixer::Instance().Close();
    const bool ended = QTest::qWaitFor([&] { return !w->State().Recording; }, 20000);
    QString error;
    DeviceMixer::Instance().Open(-1, DeviceMixer::kDefaultRate, &error);
    ASSERT_TRUE(ended);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains("delivered no sound")) << notices[0].toStdString();
    ASSERT_EQ(List()->topLevelItemCount(), 1);
    EXPECT_TRUE(RecordingCheck::WavHeaderComplete(pane->RecordingPath));
    AudioInformation2 tags;
    tags.ReadFrom(pane->RecordingPath);
    EXPECT_EQ(tags.infoGenreS, "Other");
}

// A notice shown while recording leaves the window's controls working: the skin's stop, clicked
// as the user clicks it, ends the recording while the box is still open.
TEST_F(RecordingPaneTest, ANoticeDoesNotBlockTheStopButton) {
    showNotices = true;
    w->SkinClickName("btnrec");
    ASSERT_TRUE(RecordFor(200));
    pane->Notice("The tags of the recording could not be written.");
    QMessageBox *box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *b = qobject_cast<QMessageBox *>(top); b && b->isVisible())
                box = b;
        return box != nullptr;
    }, 5000));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    SkinObject *stop = w->Skin()->GetWindowSkin(w.get())->Object("btnstop");
    ASSERT_NE(stop, nullptr);
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, stop->Rect().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->State().Recording; }, 5000));
    EXPECT_TRUE(box->isVisible());
    ASSERT_EQ(List()->topLevelItemCount(), 1);
    EXPECT_TRUE(RecordingCheck::WavHeaderComplete(pane->RecordingPath));
    box->close();
}
