#include "core/AtomicFile.h"
#include "core/DataFolder.h"
#include "core/RecordFile.h"
#include "core/TextTreeModel.h"
#include "core/TunviraError.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

QByteArray Read(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList Entries(const QString &folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// A full disk must neither empty the old file nor leave a scratch file, and the message names
// the file and the system's reason.
TEST(DiskFull, ReplacingAFileKeepsTheOldOneAndSaysWhy) {
    SmallDisk disk;
    const QString path = disk.FilePath("tt.txt");
    TextTreeModel tree;
    tree.BuildLibraryTree();
    tree.SaveFile(path);
    const QByteArray old = Read(path);
    ASSERT_FALSE(old.isEmpty());
    const QStringList before = Entries(disk.Path());

    disk.Fill();
    tree.AddChild(tree.FindNodeByText("My Artist"), "New Artist");
    const std::function<void()> writes[] = {
        [&] { tree.SaveFile(path); },
        [&] { AtomicFile::Replace(path, QByteArray(100000, 'x')); },
        [&] { AtomicFile::Replace(path, "small"); },
    };
    for (const auto &write : writes) {
        try {
            write();
            ADD_FAILURE() << "a write to a full disk succeeded";
        } catch (const TunviraError &e) {
            EXPECT_TRUE(e.Message().startsWith("Unable to write to " + path)) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(disk.Reason())) << e.Message().toStdString();
        }
        EXPECT_EQ(Read(path), old);
    }
    disk.Free();
    EXPECT_EQ(Entries(disk.Path()), before);
    tree.SaveFile(path);
    EXPECT_TRUE(Read(path).contains("\tNew Artist\r\n"));
}

// Record files on a full disk: an append leaves no half record, a rewrite keeps the old file,
// and neither leaves a scratch file.
TEST(DiskFull, RecordFilesKeepWholeRecords) {
    SmallDisk disk;
    const QString path = disk.FilePath("radio.dat");
    // Records larger than a page: a full disk then refuses every append.
    constexpr int kSize = 5000;
    const RecordFile file(path, kSize);
    for (char c : {'a', 'b', 'c'})
        file.Append(QByteArray(kSize, c));
    const QByteArray old = Read(path);
    const QStringList before = Entries(disk.Path());

    disk.Fill();
    const std::function<void()> writes[] = {
        [&] { file.Append(QByteArray(kSize, 'd')); },
        [&] { file.Rewrite(QByteArray(500 * kSize, 'e'), {}, disk.FilePath("temp.dat")); },
    };
    for (const auto &write : writes) {
        try {
            write();
            ADD_FAILURE() << "a write to a full disk succeeded";
        } catch (const TunviraError &e) {
            EXPECT_TRUE(e.Message().startsWith("Unable to write to " + path)) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(disk.Reason())) << e.Message().toStdString();
        }
        EXPECT_EQ(Read(path), old);
    }
    disk.Free();
    EXPECT_EQ(Entries(disk.Path()), before);
    file.Rewrite(old + "xy", {false, true, false}, disk.FilePath("temp.dat"));
    EXPECT_EQ(Read(path), QByteArray(kSize, 'a') + QByteArray(kSize, 'c') + "xy");
}

TEST(DataFolderChoice, OnlyARefusedProgramFolderMovesTheDataAndTheChoiceIsKept) {
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    const QString perUser = data.path() + "/tunvira/record/";

    // A full program folder is an error to show, not a reason to start with an empty library.
    {
        SmallDisk disk;
        disk.Fill();
        try {
            DataFolder::Locate(disk.Path());
            if (disk.IsTmpfs()) // a size limit does not stop a folder from being made
                ADD_FAILURE() << "a full program folder was passed over silently";
        } catch (const TunviraError &e) {
            EXPECT_TRUE(e.Message().contains(disk.Reason())) << e.Message().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(perUser));
    }
    // A writable one is used and, once made, stays the choice.
    QTemporaryDir program;
    EXPECT_EQ(DataFolder::Locate(program.path()), program.path() + "/record/");
    EXPECT_TRUE(QFileInfo(program.path() + "/record").isDir());
    // A program folder that cannot be written at all sends the data to the user's folder, and
    // that choice holds at the next start even when the program folder becomes writable.
    {
        SmallDisk locked;
        locked.MakeReadOnly();
        EXPECT_EQ(DataFolder::Locate(locked.Path()), perUser);
        DataFolder::EnsureFolder(perUser);
    }
    QTemporaryDir later;
    EXPECT_EQ(DataFolder::Locate(later.path()), perUser);
    qunsetenv("XDG_DATA_HOME");
}

TEST(DataFolderChoice, KeepAsideNeverOverwritesAnEarlierCopy) {
    QTemporaryDir dir;
    const QString path = dir.filePath("tt.txt");
    for (const char *content : {"first", "second"}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        DataFolder::KeepAside(path);
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(Read(path + ".damaged"), "first");
    EXPECT_EQ(Read(path + ".damaged-2"), "second");
}
