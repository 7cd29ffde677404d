#include "dialogs/Tfm_associate.h"

#include "core/TunviraError.h"
#include "engines/platform/Association.h"
#include "settings/SettingsStore.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A temporary XDG home and settings file; the dialog finds both through the environment and
// the context, as it does in the program.
class AssociateDialog : public ::testing::Test {
protected:
    AssociateDialog() {
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            m_saved << qgetenv(name);
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
        context.settings = &settings;
        main.resize(588, 442);
        main.show();
    }
    ~AssociateDialog() override {
        qputenv("XDG_DATA_HOME", m_saved.value(0));
        qputenv("XDG_CONFIG_HOME", m_saved.value(1));
    }

    void Choose(bool mp3, bool wav, bool ogg, bool wma) {
        dialog.show();
        dialog.cbx_mp3->setChecked(mp3);
        dialog.cbx_wav->setChecked(wav);
        dialog.cbx_ogg->setChecked(ogg);
        dialog.cbx_wma->setChecked(wma);
        dialog.btn_associate->click();
    }

    QTemporaryDir home;
    SettingsStore settings{home.path() + "/temp.ini"};
    AppContext context;
    QWidget main;
    Tfm_associate dialog{&main, context};
    Association system{home.path() + "/data", home.path() + "/config"};

private:
    QList<QByteArray> m_saved;
};

TEST_F(AssociateDialog, AllFourPointAtOneEntryStartingThisProgram) {
    Choose(true, true, true, true);
    EXPECT_FALSE(dialog.isVisible());
    for (const char *type : {".mp3", ".wav", ".ogg", ".wma"})
        EXPECT_TRUE(system.IsAssociated(type)) << type;
    QFile entry(system.DesktopEntryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains("\nExec=\"" + QCoreApplication::applicationFilePath() + "\" %f\n"));
    for (const char *key : {"mp3", "wav", "ogg", "wma"})
        EXPECT_TRUE(settings.ReadBool("assoc", key, false)) << key;
}

TEST_F(AssociateDialog, UncheckingRemovesOnlyThoseTypes) {
    Choose(true, true, true, true);
    // Unchecked types come both before and after kept ones in the processing order.
    Choose(false, true, false, true);
    EXPECT_FALSE(system.IsAssociated(".mp3"));
    EXPECT_TRUE(system.IsAssociated(".wav"));
    EXPECT_FALSE(system.IsAssociated(".ogg"));
    EXPECT_TRUE(system.IsAssociated(".wma"));
    EXPECT_TRUE(QFile::exists(system.DesktopEntryPath()));

    Choose(false, false, false, false);
    for (const char *type : {".mp3", ".wav", ".ogg", ".wma"})
        EXPECT_FALSE(system.IsAssociated(type)) << type;
    EXPECT_FALSE(QFile::exists(system.DesktopEntryPath()));
    for (const char *key : {"mp3", "wav", "ogg", "wma"})
        EXPECT_FALSE(settings.ReadBool("assoc", key, true)) << key;
}

// FLAC, M4A and Opus come after the four, which keep their places and their stored keys.
TEST_F(AssociateDialog, TheLaterThreeTypesFollowTheFour) {
    const QList<QCheckBox *> boxes = dialog.findChildren<QCheckBox *>();
    QStringList texts;
    for (QCheckBox *box : boxes)
        texts << box->text();
    EXPECT_EQ(texts, (QStringList{". MP3", ".WAV", ". OGG", ". WMA", ". FLAC", ". M4A", ". OPUS"}));

    settings.WriteBool("assoc", "wma", true); // stored before the three existed
    dialog.show();
    EXPECT_TRUE(dialog.cbx_wma->isChecked());
    dialog.cbx_flac->setChecked(true);
    dialog.cbx_opus->setChecked(true);
    dialog.btn_associate->click();
    EXPECT_TRUE(system.IsAssociated(".wma"));
    EXPECT_TRUE(system.IsAssociated(".flac"));
    EXPECT_FALSE(system.IsAssociated(".m4a"));
    EXPECT_TRUE(system.IsAssociated(".opus"));
    EXPECT_TRUE(settings.ReadBool("assoc", "flac", false));
    EXPECT_FALSE(settings.ReadBool("assoc", "m4a", true));
    EXPECT_TRUE(settings.ReadBool("assoc", "opus", false));
    dialog.show();
    EXPECT_TRUE(dialog.cbx_flac->isChecked());
    EXPECT_FALSE(dialog.cbx_m4a->isChecked());
}

TEST_F(AssociateDialog, ReopeningShowsTheStoredChoices) {
    Choose(true, false, false, true);
    // Changed by hand and cancelled: the next showing forgets the change.
    dialog.show();
    dialog.cbx_wav->setChecked(true);
    dialog.btn_cancel->click();
    EXPECT_FALSE(dialog.isVisible());
    // The system's state plays no part: only the stored choices do.
    system.UnassociateType(".mp3");
    dialog.show();
    EXPECT_TRUE(dialog.cbx_mp3->isChecked());
    EXPECT_FALSE(dialog.cbx_wav->isChecked());
    EXPECT_FALSE(dialog.cbx_ogg->isChecked());
    EXPECT_TRUE(dialog.cbx_wma->isChecked());
}

TEST_F(AssociateDialog, ARefusedWriteStopsAndKeepsTheDialogOpen) {
    QFile blocker(home.path() + "/config");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    dialog.show();
    dialog.cbx_mp3->setChecked(true);
    EXPECT_THROW(dialog.btnAssociateClick(), TunviraError);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(settings.ReadString("assoc", "mp3", "unset"), "unset");
}

} // namespace
