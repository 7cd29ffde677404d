// The CD view as the user reaches it: a disc image from the command line or from the drive
// list, the skin's transport commands, a rip from the menu and an exit in the middle of it.
#include "AppInstallation.h"
#include "convert/CdPane.h"
#include "convert/CdRipper.h"
#include "engines/skin/Skin.h"
#include "engines/suite/AudioFile2.h"
#include "library/LibraryPane.h"
#include "radio/RadioPane.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_setting.h"
#include "support/CdImage.h"
#include "support/Contrast.h"
#include "support/DecodedPcm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QStyleOptionViewItem>
#include <QMenu>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

QStringList Column(QTreeWidget *list, int column) {
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

QAction *MenuEntry(QMenu *menu, const QString &text) {
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu())
            if (QAction *inner = MenuEntry(a->menu(), text))
                return inner;
    }
    return nullptr;
}

} // namespace

TEST(CdView, ADiscImageFromTheCommandLineIsShownAndPlayedLikeADisc) {
    Installation inst;
    const CdImage image = CdImage::Make(inst.data.path());
    auto w = inst.Start({image.cuePath});
    ASSERT_EQ(w->State().CurrentView, View::Cd);
    CdPane *cd = w->Cd();
    EXPECT_TRUE(cd->lv_cd->isVisible());
    EXPECT_FALSE(w->Library()->lv2->isVisible());
    EXPECT_EQ(Column(cd->lv_cd, 0), (QStringList{"01", "02", "03"}));
    EXPECT_EQ(Column(cd->lv_cd, 1), (QStringList{"Track01", "Track02", "Track03"}));
    EXPECT_EQ(Column(cd->lv_cd, 2), QStringList(3, "Unknown Artist"));
    EXPECT_TRUE(w->Skin()->GetWindowSkin(w.get())->Object("rip")->IsChecked());
    EXPECT_TRUE(inst.notices.isEmpty()) << inst.notices.join('|').toStdString();
    // The image stands in the Options dialog's drive list like a drive, before the entry that
    // opens another one.
    QComboBox *drives = w->Options()->driveCombo;
    ASSERT_GE(drives->count(), 2);
    EXPECT_EQ(drives->itemText(drives->count() - 1), CdPane::OpenImageEntry());
    EXPECT_TRUE(drives->currentText().contains("disc.cue")) << drives->currentText().toStdString();

    // The skin's play plays the selected row bit for bit; next on the last row repeats it.
    QSignalSpy fed(&cd->Ripper(), &CdRipper::CdBlockFed);
    cd->lv_cd->setCurrentItem(cd->lv_cd->topLevelItem(2));
    w->SkinClickName("btnplay");
    ASSERT_TRUE(w->State().CdPlaying);
    EXPECT_EQ(cd->lv_cd->topLevelItem(2)->text(5), "Play");
    ASSERT_GE(fed.size(), 2);
    const QByteArray first = fed.at(0).at(0).toByteArray();
    EXPECT_EQ(first, image.pcm[2].left(first.size()));
    EXPECT_EQ(w->Context().commands.PlayingCdTrackText(), "Track03");
    // The now-playing line names the track and its length (187 sectors: 2.49 s).
    ASSERT_TRUE(w->Context().nowPlaying.Shown().has_value());
    EXPECT_EQ(w->Context().nowPlaying.Shown()->Title, "Track03");
    EXPECT_EQ(w->Context().nowPlaying.Shown()->SubLine, "Unknown Artist");
    EXPECT_EQ(w->Context().nowPlaying.Shown()->LengthMs, 187 * 1000 / 75);
    w->SkinClickName("btnnext");
    EXPECT_EQ(cd->Ripper().CurrentCdTrack(), 2);
    EXPECT_TRUE(w->State().CdPlaying);

    // "tools" opens the CD menu; leaving the view stops the CD.
    w->SkinClickName("tools");
    EXPECT_EQ(QApplication::activePopupWidget(), cd->menu);
    cd->menu->close();
    w->SkinClickName("radio");
    EXPECT_FALSE(w->State().CdPlaying);
    EXPECT_FALSE(cd->lv_cd->isVisible());
    EXPECT_EQ(cd->lv_cd->topLevelItem(2)->text(5), "Stop");
    EXPECT_FALSE(w->Context().nowPlaying.Shown().has_value());
}

// Next and previous, pressed on the skin, move from the row that plays, whatever the user
// selected meanwhile, and select the row they start; so does the end of a track.
TEST(CdView, NextAndPreviousMoveFromThePlayingRowAndSelectIt) {
    Installation inst;
    const CdImage image = CdImage::Make(inst.data.path(), {{40, 440.0}, {40, 661.0}, {40, 997.0}});
    auto w = inst.Start({image.cuePath});
    CdPane *cd = w->Cd();
    const auto selected = [cd] { return cd->lv_cd->indexOfTopLevelItem(cd->lv_cd->currentItem()); };
    cd->lv_cd->setCurrentItem(cd->lv_cd->topLevelItem(0));
    w->SkinClickName("btnplay");
    struct Step {
        const char *button;
        int selectBefore; // the row the user selects first, -1 for none
        int plays;
    } steps[] = {{"btnnext", -1, 1}, {"btnnext", -1, 2}, {"btnpre", 0, 1}, {"btnpre", 2, 0}};
    for (const Step &step : steps) {
        if (step.selectBefore >= 0)
            cd->lv_cd->setCurrentItem(cd->lv_cd->topLevelItem(step.selectBefore));
        w->SkinClickName(step.button);
        EXPECT_EQ(cd->Ripper().CurrentCdTrack(), step.plays) << step.button;
        EXPECT_EQ(selected(), step.plays) << step.button;
        EXPECT_EQ(cd->lv_cd->topLevelItem(step.plays)->text(5), "Play") << step.button;
    }
    cd->lv_cd->setCurrentItem(cd->lv_cd->topLevelItem(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cd->Ripper().CurrentCdTrack() == 1; }, 10000));
    EXPECT_EQ(selected(), 1);
    w->SkinClickName("btnstop");
}

// While a track plays every row is painted light; a ticked box must still look unlike an
// unticked one there, and neither may be a dark square. On the dark rows, stopped, an empty box
// must show too.
TEST(CdView, TickBoxesShowOnTheRowsPaintedWhileATrackPlays) {
    Installation inst;
    const CdImage image = CdImage::Make(inst.data.path());
    auto w = inst.Start({image.cuePath});
    CdPane *cd = w->Cd();
    cd->lv_cd->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
    cd->lv_cd->setCurrentItem(cd->lv_cd->topLevelItem(0));
    const auto box = [cd](int row) {
        QStyleOptionViewItem option;
        option.initFrom(cd->lv_cd);
        option.rect = cd->lv_cd->visualRect(cd->lv_cd->model()->index(row, 0));
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = cd->lv_cd->topLevelItem(row)->text(0);
        return cd->lv_cd->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, cd->lv_cd);
    };
    ASSERT_FALSE(box(1).isEmpty());
    w->SkinClickName("btnplay");
    ASSERT_TRUE(w->State().CdPlaying);
    const QImage shot = cd->lv_cd->viewport()->grab().toImage();
    const QImage ticked = shot.copy(box(1)), unticked = shot.copy(box(2)); // both white rows
    int differing = 0;
    double lightness = 0;
    for (int y = 0; y < ticked.height(); ++y)
        for (int x = 0; x < ticked.width(); ++x) {
            differing += ticked.pixel(x, y) != unticked.pixel(x, y);
            lightness += QColor(unticked.pixel(x, y)).lightnessF();
        }
    EXPECT_GT(differing, 10) << "a ticked box looks like an unticked one";
    EXPECT_GT(lightness / (unticked.width() * unticked.height()), 0.6) << "the box is a dark square";

    w->SkinClickName("btnstop");
    const QImage dark = cd->lv_cd->viewport()->grab().toImage();
    // The box with a margin of the row around it: its edge against the row.
    EXPECT_GE(Contrast::OfArea(dark, box(2).adjusted(-2, -2, 2, 2)), 3.0) << "an empty box vanishes on a dark row";
}

// The lookup's status line stands where the radio view's does, over the CD list, and its text
// fits whole.
TEST(CdView, TheLookupStatusLineSitsWhereTheRadioViewsDoes) {
    Installation inst;
    const CdImage image = CdImage::Make(inst.data.path());
    auto w = inst.Start({image.cuePath});
    QTcpServer silent; // takes the request and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    w->Settings()->WriteString("Freedb", "proxy", QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
    w->Settings()->WriteString("Freedb", "timeout", "1500");
    CdPane *cd = w->Cd();
    MenuEntry(cd->menu, "FreeDB")->trigger();
    ASSERT_TRUE(cd->panel_state->isVisible());
    EXPECT_EQ(cd->lab_state->text(), "Connecting to  server...");
    EXPECT_EQ(cd->panel_state->geometry(), w->Radio()->panel_state->geometry());
    const QLabel *label = cd->lab_state;
    EXPECT_LE(label->heightForWidth(label->contentsRect().width()), label->contentsRect().height());
    // Nothing covers it: the point in its middle belongs to the line, not to the list.
    const QPoint middle = cd->panel_state->geometry().center();
    QWidget *top = w->childAt(middle);
    EXPECT_TRUE(top == cd->panel_state || top == cd->lab_state) << (top ? top->objectName().toStdString() : "none");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cd->panel_state->isVisible(); }, 20000));
}

TEST(CdView, OpenDiscImageFromTheDriveListShowsTheImage) {
    Installation inst;
    const CdImage image = CdImage::Make(inst.data.path());
    auto w = inst.Start();
    QComboBox *drives = w->Options()->driveCombo;
    // The entry is there before the CD view was ever shown.
    ASSERT_GE(drives->count(), 1);
    EXPECT_EQ(drives->itemText(drives->count() - 1), CdPane::OpenImageEntry());
    w->SkinClickName("rip");
    ASSERT_EQ(w->State().CurrentView, View::Cd);
    ASSERT_GE(drives->count(), 1);
    const int before = drives->count();
    CdPane *cd = w->Cd();

    // Cancelled: nothing changes.
    cd->ChooseDiscImage = [] { return QString(); };
    emit drives->activated(drives->count() - 1);
    EXPECT_EQ(drives->count(), before);
    EXPECT_NE(drives->currentText(), CdPane::OpenImageEntry());

    // A file that is no disc image: its reason is shown and the list stays as it was.
    const int rows = cd->lv_cd->topLevelItemCount();
    cd->ChooseDiscImage = [&] { return inst.data.filePath("missing.cue"); };
    inst.notices.clear();
    emit drives->activated(drives->count() - 1);
    ASSERT_EQ(inst.notices.size(), 1);
    EXPECT_TRUE(inst.notices[0].contains("missing.cue")) << inst.notices[0].toStdString();
    EXPECT_EQ(cd->lv_cd->topLevelItemCount(), rows);

    cd->ChooseDiscImage = [&] { return image.cuePath; };
    emit drives->activated(drives->count() - 1);
    EXPECT_EQ(Column(cd->lv_cd, 0), (QStringList{"01", "02", "03"}));
    EXPECT_EQ(drives->count(), before + 1);
    EXPECT_TRUE(drives->currentText().contains("disc.cue"));
}

// Exit while a rip runs ends it: the track being cut is removed (it can be ripped again) and its
// row says it stopped, later rows stay untouched, and nothing is left running.
TEST(CdView, RipFromTheMenuAndExitInTheMiddle) {
    Installation inst;
    const CdImage image = CdImage::Make(inst.data.path());
    auto w = inst.Start({image.cuePath});
    const QString out = inst.data.filePath("out");
    w->Settings()->WriteString("video", "path", out);
    w->Options()->cb_auto->setChecked(false);
    CdPane *cd = w->Cd();

    // A whole rip first: every ticked row, bit for bit.
    cd->lv_cd->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    QSignalSpy finished(&cd->Ripper(), &CdRipper::RipFinished);
    MenuEntry(cd->menu, "To WAV")->trigger();
    EXPECT_TRUE(cd->panel_ripper->isVisible());
    EXPECT_FALSE(cd->lv_cd->isEnabled());
    ASSERT_TRUE(finished.wait(120000));
    EXPECT_FALSE(cd->panel_ripper->isVisible());
    EXPECT_EQ(Column(cd->lv_cd, 5), (QStringList{"Finsh", " OK ", "Finsh"}));
    EXPECT_EQ(QDir(out).entryList({"*.wav"}), (QStringList{"Track01.wav", "Track03.wav"}));
    EXPECT_EQ(DecodedPcm(out + "/Track03.wav"), image.pcm[2]);

    // Then exit right after a second rip started.
    cd->lv_cd->topLevelItem(1)->setCheckState(0, Qt::Checked);
    MenuEntry(cd->menu, "To WAV")->trigger();
    ASSERT_TRUE(w->State().Ripping);
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->State().Ripping);
    EXPECT_TRUE(Column(cd->lv_cd, 5).value(0).startsWith("Stopped")) << Column(cd->lv_cd, 5).value(0).toStdString();
    EXPECT_EQ(Column(cd->lv_cd, 5).value(1), " OK ");
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), (QStringList{"Track01.wav", "Track03.wav"}))
        << "no cut track under any name";
    EXPECT_EQ(DecodedPcm(out + "/Track01.wav"), image.pcm[0]);
}
