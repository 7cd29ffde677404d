#include "app/Tfm_main.h"
#include "core/TextTreeModel.h"
#include "library/LibraryPane.h"
#include "library/TrackFile.h"
#include "radio/RadioPane.h"
#include "support/SmallDisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

// What the user meets when the data folder cannot take writes: the library they had, and
// views that still change.

namespace {

struct DiskInstallation {
    SmallDisk disk{8};
    QTemporaryDir config, data;
    QStringList notices;
    DiskInstallation() {
        QFile::link(QStringLiteral(TUNVIRA_BUILD_DIR "/mp3enc.dll"), disk.FilePath("mp3enc.dll"));
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
    }
    std::unique_ptr<Tfm_main> Start() {
        auto window = std::make_unique<Tfm_main>(QStringList{});
        window->State().ProgramFolder = disk.Path();
        window->AnswerForTest = [](const QString &text) { return text != "Rescan"; };
        window->NoticeForTest = [this](const QString &text) { notices << text; };
        EXPECT_TRUE(window->FormCreate());
        window->show();
        QCoreApplication::processEvents(); // the start's notices come once the window is up
        return window;
    }
};

TEST(LibraryData, AReadOnlyLibraryIsCopiedToTheUsersFolderAndTheUserIsTold) {
    DiskInstallation inst;
    const QString beside = inst.disk.FilePath("record") + "/";
    ASSERT_TRUE(QDir().mkpath(beside));
    for (const char *name : {"radio.dat", "history.dat", "favorites.dat", "tp.dat", "treetext.txt", "music.dat"})
        QFile(beside + name).open(QIODevice::WriteOnly);
    ASSERT_TRUE(TrackFile::AppendTrackIfAbsent(beside + "music.dat",
                                               {"Jazz", "Kept Song", "Kept Artist", "Kept Album", "/music/kept.mp3"}));
    TextTreeModel tree;
    tree.BuildLibraryTree();
    tree.AddChild(tree.FindNodeByText("My Artist"), "Kept Artist");
    tree.AddChild(tree.FindNodeByText("My Album"), "Kept Album");
    tree.SaveFile(beside + "tt.txt");
    const QByteArray music = [&] {
        QFile f(beside + "music.dat");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    inst.disk.MakeReadOnly();

    const QString perUser = inst.data.filePath("tunvira/record") + "/";
    auto w = inst.Start();
    ASSERT_TRUE(w->State().Started);
    EXPECT_EQ(w->State().DataFolder, perUser);
    ASSERT_EQ(inst.notices.size(), 1) << inst.notices.join("; ").toStdString();
    EXPECT_TRUE(inst.notices[0].contains(beside.chopped(1)) && inst.notices[0].contains(perUser.chopped(1)))
        << inst.notices[0].toStdString();
    // The library the user had, in the list and in the tree.
    w->SkinClickName("local");
    ASSERT_EQ(w->Library()->lv2->topLevelItemCount(), 1);
    EXPECT_EQ(w->Library()->lv2->topLevelItem(0)->text(0), "Kept Song");
    EXPECT_TRUE(w->Library()->LibraryTree().FindNodeByText("Kept Artist").isValid());
    QFile copy(perUser + "music.dat");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), music);
    w->close();
    w.reset();

    // The next start finds the user's folder in use: nothing more to copy or tell.
    inst.notices.clear();
    auto again = inst.Start();
    EXPECT_EQ(again->State().DataFolder, perUser);
    EXPECT_TRUE(inst.notices.isEmpty()) << inst.notices.join("; ").toStdString();
}

TEST(LibraryData, WithTheDataDiskFullTheViewsStillChangeAndTheSaveErrorIsSaidOnce) {
    DiskInstallation inst;
    if (!inst.disk.IsTmpfs())
        GTEST_SKIP() << "needs root for a small tmpfs; a file size limit would also stop the settings";
    auto w = inst.Start();
    ASSERT_TRUE(w->State().Started);
    inst.notices.clear();
    inst.disk.Fill();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        w->SkinClickName("local");
        EXPECT_EQ(w->State().CurrentView, View::Library);
        EXPECT_TRUE(w->Library()->tv2->isVisible());
        EXPECT_TRUE(w->Library()->lv2->isVisible());
        EXPECT_FALSE(w->Radio()->LV->isVisible());
        w->SkinClickName("radio");
        EXPECT_EQ(w->State().CurrentView, View::Radio);
        EXPECT_TRUE(w->Radio()->LV->isVisible());
        EXPECT_FALSE(w->Library()->lv2->isVisible());
    }
    // One notice per tree file that could not be saved, not one per click.
    ASSERT_EQ(inst.notices.size(), 2) << inst.notices.join("; ").toStdString();
    EXPECT_TRUE(inst.notices[0].contains("treetext.txt")) << inst.notices[0].toStdString();
    EXPECT_TRUE(inst.notices[1].contains("tt.txt")) << inst.notices[1].toStdString();
    inst.disk.Free();
    w->close();
}

} // namespace
