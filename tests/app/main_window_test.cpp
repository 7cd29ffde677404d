#include "app/Tfm_main.h"
#include "AppInstallation.h"
#include "core/TextTreeModel.h"
#include "engines/output/Bass.h"
#include "engines/skin/Skin.h"
#include "library/LibraryPane.h"
#include "radio/RadioPane.h"
#include "radio/StarterStations.h"
#include "radio/StationUpdateDialog.h"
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
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QTextBrowser>
#include <QTreeView>
#include <QTreeWidget>
#include <QWheelEvent>
#include "engines/skin/SkinSurface.h"
#include "convert/CdPane.h"
#include <cmath>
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
        for (const char *name : {"history.dat", "favorites.dat", "treetext.txt", "tp.dat",
                                 "tt.txt", "music.dat"}) {
            QFileInfo info(inst.Data(name));
            EXPECT_TRUE(info.exists()) << name;
            EXPECT_EQ(info.size(), 0) << name;
        }
        // The station directory starts with the shipped stations, each under its genre node.
        EXPECT_EQ(QFileInfo(inst.Data("radio.dat")).size(),
                  qint64(StarterStations::All().size()) * StationRecord::kSize);
        ASSERT_TRUE(w->Radio()->SelectNode("Classical"));
        w->Radio()->tvClick();
        ASSERT_GE(w->Radio()->LV->topLevelItemCount(), 1);
        EXPECT_EQ(w->Radio()->LV->topLevelItem(0)->text(1), "Classical");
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
    // A directory the user emptied stays empty.
    ASSERT_TRUE(QFile(inst.Data("radio.dat")).resize(0));
    auto again = inst.Start();
    EXPECT_EQ(again->Library()->LibraryTree().Text(again->Library()->LibraryTree().NodeAt(30)), "Nina");
    EXPECT_EQ(QFileInfo(inst.Data("radio.dat")).size(), 0);
    ASSERT_TRUE(again->Radio()->SelectNode("Classical"));
    again->Radio()->tvClick();
    EXPECT_EQ(again->Radio()->LV->topLevelItemCount(), 0);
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
    EXPECT_EQ(QToolTip::text(), "Play (Space)");
}

namespace {

QString SkinText(Tfm_main *w, const char *name) {
    return w->Skin()->GetWindowSkin(w)->FindObject(name)->QueryText()->GetObjectText();
}

SkinObject *Object(Tfm_main *w, const char *name) { return w->Skin()->GetWindowSkin(w)->Object(name); }

// A 20-second MP3 tagged "Morning Tone" by "The Generators" (ID3v1, which the library reads).
QString TaggedTrack(const Installation &inst) {
    const QString wav = inst.program.filePath("tone.wav");
    const QString mp3 = inst.program.filePath("morning.mp3");
    if (!ToneFixture::WriteToneWav(wav, 44100, 2, 20.0) ||
        !ToneFixture::EncodeWithFfmpeg(wav, mp3, {"-write_id3v1", "1", "-metadata", "title=Morning Tone",
                                                  "-metadata", "artist=The Generators"}))
        return {};
    return mp3;
}

// The point of a bar where the given position lies.
QPoint BarPoint(SkinObject *bar, int position) {
    const SkinObjectSpec &spec = bar->Spec();
    const double x = spec.ThumbSize / 2.0 + BarXFromPosition(position, spec.Rect.width() - spec.ThumbSize,
                                                             spec.Minimum, spec.Maximum);
    return spec.Rect.topLeft() + QPoint(int(std::lround(x)), spec.Rect.height() / 2);
}

void Wheel(Tfm_main *w, const QPoint &at, int delta) {
    QWidget *surface = w->childAt(at);
    ASSERT_NE(surface, nullptr);
    const QPointF local = surface->mapFrom(w, at);
    QWheelEvent event(local, surface->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(surface, &event);
}

} // namespace

// The track's title, artist and length show beside the time; the play button offers pause
// while it plays, play while paused, and the line empties when it stops.
TEST(MainWindow, NowPlayingShowsTheTrackAndThePlayButtonFollowsPause) {
    Installation inst;
    const QString track = TaggedTrack(inst);
    ASSERT_FALSE(track.isEmpty()) << "ffmpeg could not make the fixture";
    auto w = inst.Start({track});
    ASSERT_TRUE(w->State().PlayerActive);
    EXPECT_EQ(SkinText(w.get(), "labtitle"), "Morning Tone");
    EXPECT_EQ(SkinText(w.get(), "labartist"), "The Generators");
    EXPECT_EQ(SkinText(w.get(), "labtotal"), "00:00:20");
    SkinObject *play = Object(w.get(), "btnplay");
    EXPECT_TRUE(play->IsAlternate());
    EXPECT_EQ(play->CurrentTip(), "Pause (Space)");

    w->SkinClickName("btnplay");
    ASSERT_TRUE(w->State().PlayerPaused);
    EXPECT_FALSE(play->IsAlternate());
    EXPECT_EQ(play->CurrentTip(), "Play (Space)");
    EXPECT_EQ(SkinText(w.get(), "labtitle"), "Morning Tone");
    w->SkinClickName("btnplay");
    EXPECT_TRUE(play->IsAlternate());

    w->SkinClickName("btnstop");
    EXPECT_FALSE(play->IsAlternate());
    for (const char *name : {"labtitle", "labartist", "labtotal"})
        EXPECT_TRUE(SkinText(w.get(), name).isEmpty()) << name;
}

// One wheel notch moves the volume by the bar's step and the seek bar seeks the track.
TEST(MainWindow, TheWheelMovesTheVolumeAndSeeks) {
    Installation inst;
    const QString track = TaggedTrack(inst);
    ASSERT_FALSE(track.isEmpty());
    auto w = inst.Start({track});
    SkinObject *barv = Object(w.get(), "barv");
    barv->SetBarPosition(50);
    w->BitBtn1Click(); // muted: turning the wheel unmutes as the bar does
    Wheel(w.get(), barv->Rect().center(), 120);
    EXPECT_EQ(barv->GetBarPosition(), 52);
    EXPECT_EQ(BASS_GetVolume(), 52);
    EXPECT_TRUE(w->BitBtn1->isVisibleTo(w.get()));
    Wheel(w.get(), barv->Rect().center(), -240);
    EXPECT_EQ(BASS_GetVolume(), 48);
    // A touchpad's small steps add up to a notch.
    for (int i = 0; i < 3; ++i)
        Wheel(w.get(), barv->Rect().center(), 40);
    EXPECT_EQ(BASS_GetVolume(), 50);
    // The arrow keys step the bar that has the keyboard focus.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    auto *surface = w->findChild<SkinSurface *>();
    surface->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 40 && surface->FocusObject() != barv; ++i)
        QTest::keyClick(surface, Qt::Key_Tab);
    ASSERT_EQ(surface->FocusObject(), barv);
    QTest::keyClick(surface, Qt::Key_Right);
    EXPECT_EQ(BASS_GetVolume(), 52);
    QTest::keyClick(surface, Qt::Key_Home);
    EXPECT_EQ(BASS_GetVolume(), 0);

    SkinObject *bar = Object(w.get(), "bar");
    ASSERT_EQ(bar->GetBarPosition(), 0);
    for (int i = 0; i < 25; ++i) // 25 notches of 150 on 0..7500: half the track
        Wheel(w.get(), BarPoint(bar, bar->GetBarPosition()), 120);
    EXPECT_EQ(bar->GetBarPosition(), 3750);
    EXPECT_EQ(SkinText(w.get(), "labtime"), "00:00:10");
    EXPECT_NEAR(w->State().PlaybackPosition, 441000, 4410); // frames, within the encoder's padding
    EXPECT_TRUE(w->State().PlayerActive);
    EXPECT_FALSE(w->State().PlayerPaused);
}

// While the seek bar is held the time display and a bubble show where the release will seek.
TEST(MainWindow, DraggingTheSeekBarPreviewsTheTime) {
    Installation inst;
    const QString track = TaggedTrack(inst);
    ASSERT_FALSE(track.isEmpty());
    auto w = inst.Start({track});
    SkinObject *bar = Object(w.get(), "bar");
    QTest::mousePress(w->windowHandle(), Qt::LeftButton, {}, BarPoint(bar, 7500));
    EXPECT_EQ(SkinText(w.get(), "labtime"), "00:00:20");
    QTest::mouseMove(w->windowHandle(), BarPoint(bar, 3750));
    EXPECT_EQ(SkinText(w.get(), "labtime"), "00:00:10");
    EXPECT_EQ(QToolTip::text(), "00:00:10");
    QTest::mouseMove(w->windowHandle(), BarPoint(bar, 0) - QPoint(30, 0)); // past the start
    EXPECT_EQ(SkinText(w.get(), "labtime"), "00:00:00");
    QTest::mouseMove(w->windowHandle(), BarPoint(bar, 1875));
    QTest::mouseRelease(w->windowHandle(), Qt::LeftButton, {}, BarPoint(bar, 1875));
    EXPECT_EQ(SkinText(w.get(), "labtime"), "00:00:05");
    EXPECT_NEAR(w->State().PlaybackPosition, 220500, 4410);
    EXPECT_FALSE(w->State().SeekDragging);

    // Paused, the released place shows at once (no timer event would show it).
    w->SkinClickName("btnplay");
    ASSERT_TRUE(w->State().PlayerPaused);
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, BarPoint(bar, 5625));
    EXPECT_EQ(SkinText(w.get(), "labtime"), "00:00:15");
    EXPECT_TRUE(w->State().PlayerPaused);
}

// Tab walks every skin button and bar, then the window's own controls, with a ring on the one
// that has the focus; Space presses the focused button instead of playing.
TEST(MainWindow, TabReachesEveryControlWithAVisibleRing) {
    Installation inst;
    auto w = inst.Start();
    w->SkinClickName("search");
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    auto *surface = w->findChild<SkinSurface *>();
    ASSERT_NE(surface, nullptr);

    QSet<QString> objectsReached;
    QSet<QWidget *> widgetsReached;
    for (int i = 0; i < 120; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w.get(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        widgetsReached.insert(focus);
        if (focus == surface && surface->FocusObject())
            objectsReached.insert(surface->FocusObject()->GetObjectName());
    }
    for (const auto &object : w->Skin()->GetWindowSkin(w.get())->Objects()) {
        if (object->Spec().Kind != SkinObjectKind::Text) {
            EXPECT_TRUE(objectsReached.contains(object->GetObjectName())) << object->GetObjectName().toStdString();
        }
    }
    RadioPane *r = w->Radio();
    for (QWidget *control : std::initializer_list<QWidget *>{r->cb_search, r->Search_genre, r->btn_search, r->btn_reset,
                                                             r->btn_return, r->tv, r->LV, w->BitBtn1})
        EXPECT_TRUE(widgetsReached.contains(control)) << control->objectName().toStdString();
    // Hidden controls are passed over.
    EXPECT_FALSE(widgetsReached.contains(w->Library()->lv2));
    EXPECT_FALSE(widgetsReached.contains(r->url));
    EXPECT_FALSE(widgetsReached.contains(r->LV_R)); // covered by LV

    // Walk to "btnplay": the ring is drawn in the skin's focus colour around it.
    surface->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 40 && surface->FocusObject()->GetObjectName() != "btnplay"; ++i)
        QTest::keyClick(surface, Qt::Key_Tab);
    ASSERT_EQ(surface->FocusObject()->GetObjectName(), "btnplay");
    const QRect rect = Object(w.get(), "btnplay")->Rect();
    const QImage shot = w->grab().toImage();
    const QColor ring = w->Skin()->GetWindowSkin(w.get())->Skin()->FocusColor;
    const QColor seen = shot.pixelColor(rect.center().x(), rect.top() + 1);
    EXPECT_LT(std::abs(seen.red() - ring.red()) + std::abs(seen.green() - ring.green()) +
                  std::abs(seen.blue() - ring.blue()),
              60)
        << seen.name().toStdString();

    // Space on the focused "search" button hides the search panel; nothing starts playing.
    for (int i = 0; i < 40 && surface->FocusObject()->GetObjectName() != "search"; ++i)
        QTest::keyClick(surface, Qt::Key_Backtab);
    ASSERT_EQ(surface->FocusObject()->GetObjectName(), "search");
    ASSERT_TRUE(r->pan_search->isVisible());
    QTest::keyClick(surface, Qt::Key_Space);
    EXPECT_FALSE(r->pan_search->isVisible());
    EXPECT_FALSE(w->State().StationPlaying || w->Radio()->Player().Connecting());

    // A view switch leaves the keyboard in the view's list, not on whatever followed the
    // hidden ones.
    r->tv->setFocus();
    w->SkinClickName("rip");
    EXPECT_TRUE(w->Cd()->lv_cd->hasFocus());
}

// The search panel's captions are never cut: each button is at least as wide as its text needs.
TEST(MainWindow, SearchPanelButtonsShowTheirWholeCaptions) {
    Installation inst;
    auto w = inst.Start();
    w->SkinClickName("search");
    RadioPane *r = w->Radio();
    ASSERT_TRUE(r->pan_search->isVisible());
    for (QWidget *control : std::initializer_list<QWidget *>{r->cb_search, r->btn_search, r->btn_reset, r->btn_return}) {
        EXPECT_GE(control->width(), control->sizeHint().width()) << control->objectName().toStdString();
        EXPECT_TRUE(r->pan_search->rect().contains(control->geometry())) << control->objectName().toStdString();
    }
    for (QPushButton *button : {r->btn_search, r->btn_reset, r->btn_return})
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->contentsRect().width() - 8)
            << button->text().toStdString();
    EXPECT_GE(r->Search_genre->width(), 80);
}

// The search panel and the radio entry panel open with their text field taking the keys:
// typed text and Enter go there, not to the list, where Enter would play.
TEST(MainWindow, PanelsOpenWithTheirTextFieldFocused) {
    Installation inst;
    auto w = inst.Start();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    RadioPane *r = w->Radio();
    // No row selected: were Enter to reach the list, it must not start a station over the network.
    r->LV->setFocus();
    ASSERT_GT(r->LV->topLevelItemCount(), 0);
    r->LV->clearSelection();

    w->SkinClickName("search");
    ASSERT_TRUE(r->pan_search->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), r->Search_genre);
    r->cb_search->setCurrentIndex(1);
    QTest::keyClicks(QApplication::focusWidget(), "zzz-none");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(r->Search_genre->text(), "zzz-none");
    EXPECT_EQ(r->LV->topLevelItemCount(), 0) << "Enter searched";
    EXPECT_FALSE(w->State().StationPlaying);

    w->SkinClickName("add");
    ASSERT_TRUE(r->panel_radio->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), r->url);
    w->close();
}

// F1 shows the guide in the program's own window, so it works without a browser; without the
// guide it says where the guide should be.
TEST(MainWindow, F1ShowsTheGuideOrSaysWhereItShouldBe) {
    Installation inst;
    auto w = inst.Start();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(w.get(), Qt::Key_F1);
    ASSERT_EQ(inst.notices.size(), 1);
    EXPECT_TRUE(inst.notices[0].contains(inst.program.filePath("help/index.html"))) << inst.notices[0].toStdString();

    ASSERT_TRUE(QFile::link(QStringLiteral(TUNVIRA_BUILD_DIR "/help"), inst.program.filePath("help")));
    QTest::keyClick(w.get(), Qt::Key_F1);
    EXPECT_EQ(inst.notices.size(), 1);
    auto *guide = w->findChild<QWidget *>("HelpWindow");
    ASSERT_TRUE(guide);
    EXPECT_TRUE(guide->isVisible());
    auto *browser = guide->findChild<QTextBrowser *>();
    ASSERT_TRUE(browser);
    EXPECT_TRUE(browser->toPlainText().contains("Tunvira user guide"));
    // A link of the guide opens its page in the same window.
    emit browser->anchorClicked(QUrl("radio.html"));
    EXPECT_TRUE(browser->source().toLocalFile().endsWith("help/radio.html")) << browser->source().toString().toStdString();
    w->close();
}

// Each list keeps the row last clicked in it: a click in the library never moves the station
// list's sky-blue row.
TEST(MainWindow, ALibraryClickLeavesTheStationHighlight) {
    Installation inst;
    auto w = inst.Start();
    RadioPane *radio = w->Radio();
    ASSERT_GE(radio->LV->topLevelItemCount(), 2);
    radio->LV->setCurrentItem(radio->LV->topLevelItem(1));
    radio->LVMouseDown(Qt::RightButton);
    w->State().StationPlaying = true;
    const QColor before = w->Radio()->RowColour(1);
    w->SkinClickName("local");
    auto *lv2 = w->Library()->lv2;
    for (int i = 0; i < 3; ++i)
        new QTreeWidgetItem(lv2, {QString("t%1").arg(i)});
    lv2->setCurrentItem(lv2->topLevelItem(2));
    w->Library()->lv2Click();
    EXPECT_EQ(radio->ClickedIndex(), 1);
    EXPECT_EQ(w->Radio()->RowColour(1), before);
}

TEST(MainWindow, UpdateStationsInTheFileMenuOpensItsProgressWindow) {
    Installation inst;
    ASSERT_TRUE(QDir(inst.config.path()).mkpath("tunvira"));
    QFile ini(inst.config.filePath("tunvira/temp.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[StationDirectory]\r\nurl=http://127.0.0.1:1\r\n"); // nothing listens there
    ini.close();
    auto w = inst.Start();
    auto *file = w->findChild<QMenu *>(QStringLiteral("p_1"));
    ASSERT_NE(file, nullptr);
    QAction *update = nullptr;
    for (QAction *action : file->actions())
        if (action->text() == QStringLiteral("Update stations"))
            update = action;
    ASSERT_NE(update, nullptr);
    update->trigger();
    auto *dialog = w->findChild<StationUpdateDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->Done(); }, 30000));
    EXPECT_TRUE(dialog->lab_update->text().contains("could not be reached")) << dialog->lab_update->text().toStdString();
    dialog->close();
}
