// The CD view as the user reaches it: a disc image from the command line or from the drive
// list, the skin's transport commands, a rip from the menu and an exit in the middle of it.
#include "AppInstallation.h"
#include "convert/CdPane.h"
#include "convert/CdRipper.h"
#include "engines/skin/Skin.h"
#include "engines/suite/AudioFile2.h"
#include "library/LibraryPane.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_setting.h"
#include "support/CdImage.h"
#include "support/DecodedPcm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QSignalSpy>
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

// Exit while a rip runs ends it as its "Stop" does: the track being written is a whole,
// tagged WAV file, later rows stay untouched, and nothing is left running.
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
    EXPECT_EQ(Column(cd->lv_cd, 5).value(0), "Finsh");
    EXPECT_EQ(Column(cd->lv_cd, 5).value(1), " OK ");
    const QString cut = out + "/Track01 (2).wav";
    AudioFile2 check;
    check.OpenForReading(cut, 0, 1);
    EXPECT_EQ(check.GetChannels(), 2);
}
