#include "core/AppContext.h"
#include "dialogs/Tfm_dir.h"
#include "settings/SettingsStore.h"
#include "support/ShownTitle.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(FolderBrowserTest, ScanModeOkCancelAndNewFolder) {
    QTemporaryDir dir;
    AppContext context;
    SettingsStore settings(dir.filePath("temp.ini"));
    context.settings = &settings;
    Tfm_dir browser(context);
    browser.PrepareForScan(nullptr);
    EXPECT_TRUE(context.state.FolderScanMode);
    browser.show();
    EXPECT_TRUE(TitleShown(&browser, "Add File Directory"));
    EXPECT_EQ(browser.Label1->text(), "Add File Directory");
    EXPECT_TRUE(browser.Button1->isHidden());
    EXPECT_EQ(browser.btn_ok->x(), 50);
    EXPECT_EQ(browser.btn_cancel->x(), 150);

    context.state.ChosenFolder = "/previous";
    browser.btn_cancelClick();
    EXPECT_TRUE(context.state.ChosenFolder.isEmpty());

    browser.SelectFolder(dir.path());
    ASSERT_EQ(browser.SelectedFolder(), dir.path());
    browser.Button1Click();
    browser.Button1Click(); // a second one under the same folder makes nothing new
    EXPECT_EQ(context.state.ChosenFolder, dir.filePath("New Folder"));
    EXPECT_TRUE(QDir(dir.filePath("New Folder")).exists());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"New Folder"});
    EXPECT_EQ(browser.SelectedFolder(), dir.path()); // the selection stays

    browser.btn_okClick();
    EXPECT_EQ(context.state.ChosenFolder, dir.path());
    EXPECT_EQ(settings.ReadString("video", "path", ""), ""); // scan mode stores nothing
}

TEST(FolderBrowserTest, OutputModeStoresAndShowsTheValueReadBack) {
    QTemporaryDir dir;
    AppContext context;
    SettingsStore settings(dir.filePath("temp.ini"));
    context.settings = &settings;
    Tfm_dir browser(context);
    browser.PrepareForOutputFolder(nullptr);
    EXPECT_FALSE(context.state.FolderScanMode);
    EXPECT_FALSE(browser.Button1->isHidden());
    EXPECT_EQ(browser.btn_ok->x(), 110);
    QString shown;
    QObject::connect(&browser, &Tfm_dir::OutputFolderStored, [&](const QString &f) { shown = f; });
    browser.SelectFolder(dir.path());
    browser.btn_okClick();
    EXPECT_EQ(settings.ReadString("video", "path", ""), dir.path());
    EXPECT_EQ(shown, dir.path());

    // Ok with nothing chosen leaves the stored folder alone.
    browser.PrepareForOutputFolder(nullptr);
    browser.btn_okClick();
    EXPECT_EQ(settings.ReadString("video", "path", ""), dir.path());
    EXPECT_EQ(browser.result(), QDialog::Rejected);
}

// With no folder chosen or stored, the browser opens at the user's music folder (the XDG
// user-dirs entry), or at home when there is none: selected for a scan, shown but not chosen
// for the output folder, so a plain Ok still changes nothing.
TEST(FolderBrowserTest, StartsInTheMusicFolder) {
    QTemporaryDir dir;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QString music = dir.filePath("My Tunes");
    ASSERT_TRUE(QDir().mkpath(music + "/Jazz"));
    QFile dirs(dir.filePath("user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_MUSIC_DIR=\"" + music.toUtf8() + "\"\n");
    dirs.close();
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    AppContext context;
    SettingsStore settings(dir.filePath("temp.ini"));
    context.settings = &settings;
    {
        Tfm_dir browser(context);
        browser.PrepareForScan(nullptr);
        browser.show();
        EXPECT_EQ(browser.SelectedFolder(), music);
        EXPECT_EQ(browser.ShownFolder(), music);
        browser.btn_okClick();
        EXPECT_EQ(context.state.ChosenFolder, music);
    }
    {
        Tfm_dir browser(context);
        browser.PrepareForOutputFolder(nullptr);
        browser.SelectFolder("C:\\music"); // the stored default, no folder here
        browser.show();
        EXPECT_EQ(browser.SelectedFolder(), "");
        EXPECT_EQ(browser.ShownFolder(), music);
        browser.btn_okClick();
        EXPECT_EQ(settings.ReadString("video", "path", ""), "");
    }
    ASSERT_TRUE(QDir(music).removeRecursively());
    {
        Tfm_dir browser(context);
        browser.PrepareForScan(nullptr);
        EXPECT_EQ(browser.SelectedFolder(), QDir::homePath());
    }
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

} // namespace
