#include "app/Tfm_main.h"
#include "AppInstallation.h"
#include "core/TextTreeModel.h"
#include "engines/output/Bass.h"
#include "engines/skin/Skin.h"
#include "library/LibraryPane.h"
#include "radio/RadioPane.h"
#include "support/ShownTitle.h"

#include "support/ToneFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QHelpEvent>
#include <QToolTip>
#include "engines/skin/SkinLayout.h"
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

QPoint Centre(SkinObject *o) { return o->Rect().center(); }

} // namespace

TEST(MainWindow, FirstStartCreatesDataFilesAndRestartKeepsTrees) {
    Installation inst;
    {
        auto w = inst.Start();
        ASSERT_TRUE(w->State().Started);
        EXPECT_EQ(w->size(), QSize(588, 442));
        EXPECT_TRUE(TitleShown(w.get(), "Tunvira V1.00"));
        EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
        for (const char *name : {"radio.dat", "history.dat", "favorites.dat", "treetext.txt", "tp.dat",
                                 "tt.txt", "music.dat"}) {
            QFileInfo info(inst.Data(name));
            EXPECT_TRUE(info.exists()) << name;
            EXPECT_EQ(info.size(), 0) << name;
        }
        EXPECT_TRUE(w->Radio()->StationTree().FindNodeByText("Radio Stations").isValid());
        EXPECT_EQ(w->Library()->LibraryTree().NodeCount(), 32);
        EXPECT_EQ(w->State().CurrentView, View::Radio);
        // A node added in this run is saved at close and back at the next start.
        w->Library()->LibraryTree().AddChild(w->Library()->LibraryTree().NodeAt(29), "Nina");
        w->close();
    }
    QFile tt(inst.Data("tt.txt"));
    ASSERT_TRUE(tt.open(QIODevice::ReadOnly));
    EXPECT_TRUE(tt.readAll().contains("My Artist\r\n\tNina\r\n"));
    auto again = inst.Start();
    EXPECT_EQ(again->Library()->LibraryTree().Text(again->Library()->LibraryTree().NodeAt(30)), "Nina");
    EXPECT_TRUE(again->Radio()->StationTree().FindNodeByText("Western Swing").isValid());
}

TEST(MainWindow, EmptyTreeFileLoadsBuiltInTree) {
    Installation inst;
    QDir().mkpath(inst.program.filePath("record"));
    for (const char *name : {"tt.txt", "treetext.txt"}) {
        QFile f(inst.Data(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    auto w = inst.Start();
    EXPECT_TRUE(w->State().Started);
    EXPECT_EQ(w->Library()->LibraryTree().NodeCount(), 32);
}

// One bad line costs neither tree: the damaged file is put aside before anything can write
// over it, the start finishes, and the user is told where the file went.
TEST(MainWindow, ADamagedTreeFileIsKeptAsideAndTheStartFinishes) {
    Installation inst;
    QDir().mkpath(inst.program.filePath("record"));
    TextTreeModel library;
    library.BuildLibraryTree();
    library.AddChild(library.FindNodeByText("My Artist"), "  Padded Artist");
    library.SaveFile(inst.Data("tt.txt"));
    const QByteArray damaged = "Now Playing\r\nRadio Stations\r\n\t\t\tToo deep\r\nHistory\r\n";
    {
        QFile f(inst.Data("treetext.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    auto w = std::make_unique<Tfm_main>(QStringList());
    w->State().ProgramFolder = inst.program.path();
    w->AnswerForTest = [](const QString &) { return true; };
    QStringList notices;
    w->NoticeForTest = [&](const QString &t) { notices << t; };
    ASSERT_TRUE(w->FormCreate());
    w->show();
    EXPECT_TRUE(w->State().Started);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !notices.isEmpty(); }, 5000));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains("treetext.txt.damaged")) << notices[0].toStdString();
    EXPECT_TRUE(w->Radio()->StationTree().FindNodeByText("Western Swing").isValid());
    EXPECT_EQ(w->Library()->LibraryTree().Text(w->Library()->LibraryTree().NodeAt(30)), "  Padded Artist");
    w->close();

    QFile kept(inst.Data("treetext.txt.damaged"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    TextTreeModel back;
    back.LoadFile(inst.Data("tt.txt"));
    EXPECT_EQ(back.ToText(), library.ToText());
    back.LoadFile(inst.Data("treetext.txt"));
    EXPECT_TRUE(back.FindNodeByText("Western Swing").isValid());
}

TEST(MainWindow, EverySkinObjectReachesTheDispatch) {
    Installation inst;
    auto w = inst.Start();
    SkinnedWindow *skinned = w->Skin()->GetWindowSkin(w.get());
    ASSERT_NE(skinned, nullptr);
    QSignalSpy spy(w.get(), &Tfm_main::SkinCommandReceived);
    const QStringList names = {"file", "tools", "settings", "help", "radio", "local", "rip", "options",
                               "btnplay", "btnstop", "btnrec", "btnpre", "btnnext", "search", "add",
                               "remove", "up", "down", "vj", "vjj"};
    for (const QString &name : names) {
        SkinObject *o = skinned->Object(name);
        ASSERT_NE(o, nullptr) << name.toStdString();
        // Close any popup or panel a previous click opened, so the next click lands on the skin.
        for (QWidget *popup = QApplication::activePopupWidget(); popup; popup = QApplication::activePopupWidget())
            popup->close();
        // Through the window system, as a real click travels, so the skin's surface gets it.
        QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, Centre(o));
        ASSERT_FALSE(spy.isEmpty()) << name.toStdString();
        EXPECT_EQ(spy.takeLast().at(0).toString(), name);
    }
    for (const char *name : {"labtime", "bar", "barv"})
        EXPECT_NE(skinned->FindObject(name), nullptr) << name;
}

TEST(MainWindow, VolumeStepsAndMute) {
    Installation inst;
    auto w = inst.Start();
    ISkinBar *barv = w->Skin()->GetWindowSkin(w.get())->FindObject("barv")->QueryBar();
    barv->SetBarPosition(50);
    w->BitBtn1Click(); // mute
    EXPECT_EQ(BASS_GetVolume(), 0);
    EXPECT_TRUE(w->BitBtn2->isVisibleTo(w.get()));
    w->SkinClickName("vj");
    EXPECT_EQ(barv->GetBarPosition(), 49);
    EXPECT_EQ(BASS_GetVolume(), 49);
    EXPECT_TRUE(w->BitBtn1->isVisibleTo(w.get()));
    EXPECT_FALSE(w->BitBtn2->isVisibleTo(w.get()));
    // Escape presses the mute button.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(w->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(BASS_GetVolume(), 0);
    w->BitBtn2Click();
    EXPECT_EQ(BASS_GetVolume(), 49);
}

TEST(MainWindow, CommandLineHandOverRunsOnce) {
    Installation inst;
    QStringList handed;
    auto w = std::make_unique<Tfm_main>(QStringList{"/music/a.mp3", "/music/b.mp3"});
    w->State().ProgramFolder = inst.program.path();
    w->AnswerForTest = [](const QString &) { return true; };
    w->Context().commands.AddCommandLineFile = [&](const QString &path) { handed << path; };
    ASSERT_TRUE(w->FormCreate());
    w->show();
    w->hide();
    w->show();
    EXPECT_EQ(handed, QStringList{"/music/a.mp3"});
    EXPECT_EQ(w->State().CurrentView, View::Library);
    EXPECT_TRUE(w->State().OpenedFromCommandLine);
    // The sidebar marks the view shown.
    SkinnedWindow *skinned = w->Skin()->GetWindowSkin(w.get());
    EXPECT_TRUE(skinned->Object("local")->IsChecked());
    EXPECT_FALSE(skinned->Object("radio")->IsChecked());
}

TEST(MainWindow, CloseRefusedKeepsRunningWithTreesSaved) {
    Installation inst;
    const QString tone = inst.program.filePath("tone.wav");
    ASSERT_TRUE(ToneFixture::WriteToneWav(tone, 44100, 2, 20.0));
    auto w = inst.Start({tone});
    ASSERT_TRUE(w->State().PlayerActive);
    w->Radio()->StationTree().AddChild(w->Radio()->StationTree().NodeAt(0), "Station X");
    QString asked;
    w->AnswerForTest = [&](const QString &text) {
        asked = text;
        EXPECT_TRUE(w->State().PlayerActive) << "playback stopped before the question";
        return false;
    };
    EXPECT_FALSE(w->close());
    EXPECT_EQ(asked, "Close it now?");
    EXPECT_TRUE(w->isVisible());
    // No leaves playback as it was.
    EXPECT_TRUE(w->State().PlayerActive);
    EXPECT_FALSE(w->State().PlayerPaused);
    QFile f(inst.Data("treetext.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("Now Playing\r\n\tStation X\r\n"));
    w->AnswerForTest = [](const QString &) { return true; };
}

// Space plays and pauses, Delete asks before it removes, Ctrl+Q leaves through the ordinary close.
TEST(MainWindow, KeysDoWhatTheirButtonsDo) {
    Installation inst;
    const QString tone = inst.program.filePath("tone.wav");
    ASSERT_TRUE(ToneFixture::WriteToneWav(tone, 44100, 2, 20.0));
    auto w = inst.Start({tone});
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    ASSERT_TRUE(w->State().PlayerActive);
    w->Library()->lv2->setFocus();
    QTest::keyClick(w->Library()->lv2, Qt::Key_Space);
    EXPECT_TRUE(w->State().PlayerPaused);
    QTest::keyClick(w->Library()->lv2, Qt::Key_Space);
    EXPECT_FALSE(w->State().PlayerPaused);

    // Delete in the library list asks; Cancel keeps the track, Ok removes it.
    const QModelIndex all = w->Library()->LibraryTree().FindNodeByText("All Title");
    w->Library()->tv2->setCurrentIndex(all);
    w->Library()->ShowNodeList(all);
    ASSERT_EQ(w->Library()->lv2->topLevelItemCount(), 1);
    w->Library()->lv2->setCurrentItem(w->Library()->lv2->topLevelItem(0));
    QStringList asked;
    w->AnswerForTest = [&](const QString &text) {
        asked << text;
        return asked.size() > 1;
    };
    QTest::keyClick(w->Library()->lv2, Qt::Key_Delete);
    EXPECT_EQ(w->Library()->lv2->topLevelItemCount(), 1);
    QTest::keyClick(w->Library()->lv2, Qt::Key_Delete);
    EXPECT_EQ(w->Library()->lv2->topLevelItemCount(), 0);
    EXPECT_EQ(QFileInfo(inst.Data("music.dat")).size(), 0);
    ASSERT_EQ(asked.size(), 2);

    w->AnswerForTest = [&](const QString &text) {
        asked << text;
        return true;
    };
    QTest::keyClick(w.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(asked.last(), "Close it now?");
    EXPECT_FALSE(w->isVisible());
}

// Icon-only buttons say what they do when the pointer rests on them.
TEST(MainWindow, IconOnlySkinButtonsHaveTips) {
    Installation inst;
    auto w = inst.Start();
    SkinnedWindow *skinned = w->Skin()->GetWindowSkin(w.get());
    int iconOnly = 0;
    for (const auto &object : skinned->Objects()) {
        const SkinObjectSpec &spec = object->Spec();
        if (spec.Kind != SkinObjectKind::Button || !spec.Label.isEmpty() || spec.Icon.isEmpty())
            continue;
        ++iconOnly;
        EXPECT_FALSE(spec.Tip.isEmpty()) << spec.Name.toStdString();
    }
    EXPECT_GE(iconOnly, 10);
    QWidget *surface = w->childAt(skinned->Object("btnplay")->Rect().center());
    ASSERT_NE(surface, nullptr);
    const QPoint at = surface->mapFrom(w.get(), skinned->Object("btnplay")->Rect().center());
    QHelpEvent help(QEvent::ToolTip, at, surface->mapToGlobal(at));
    QApplication::sendEvent(surface, &help);
    EXPECT_EQ(QToolTip::text(), "Play / Pause (Space)");
}

// Each list keeps the row last clicked in it: a click in the library never moves the station
// list's sky-blue row.
TEST(MainWindow, ALibraryClickLeavesTheStationHighlight) {
    Installation inst;
    auto w = inst.Start();
    w->State().ClickedIndex = 1;
    w->State().StationPlaying = true;
    const QColor before = w->Radio()->RowColour(1);
    w->SkinClickName("local");
    auto *lv2 = w->Library()->lv2;
    for (int i = 0; i < 3; ++i)
        new QTreeWidgetItem(lv2, {QString("t%1").arg(i)});
    lv2->setCurrentItem(lv2->topLevelItem(2));
    w->Library()->lv2Click();
    EXPECT_EQ(w->State().ClickedIndex, 1);
    EXPECT_EQ(w->Radio()->RowColour(1), before);
}
