#include "core/TunviraError.h"
#include "settings/SettingsStore.h"

#include <QFile>
#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include "support/SmallDisk.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
QByteArray ReadAll(const QString &path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
void WriteAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}
} // namespace

TEST(SettingsStore, ValueFormsAndDefaults) {
    QTemporaryDir dir;
    const QString path = dir.filePath("temp.ini");
    WriteAll(path, "[mp3]\r\nbitrate=12\r\nquality=abc\r\n[MP3VBR]\r\nvbrck=2\r\nsemb=word\r\n"
                   "[Freedb]\r\nproxy= \"host:8080\" \r\n");
    SettingsStore store(path);
    struct IntCase {
        const char *section, *key;
        int def, expected;
    } ints[] = {
        {"mp3", "bitrate", 9, 12},
        {"MP3", "BITRATE", 9, 12},   // case-insensitive look-up
        {"mp3", "quality", 5, 5},    // unparsable reads as the default
        {"mp3", "channel", 1, 1},    // missing key
        {"nosection", "x", -3, -3},
    };
    for (const auto &c : ints)
        EXPECT_EQ(store.ReadInteger(c.section, c.key, c.def), c.expected) << c.section << c.key;
    EXPECT_TRUE(store.ReadBool("MP3VBR", "vbrck", false)); // "2" is true
    EXPECT_FALSE(store.ReadBool("MP3VBR", "semb", false)); // a word is the default
    EXPECT_TRUE(store.ReadBool("MP3VBR", "semb", true));
    EXPECT_EQ(store.ReadString("Freedb", "proxy", "x"), "host:8080");
    EXPECT_EQ(store.ReadString("video", "path", "C:\\music"), "C:\\music");

    const QTime t(21, 7, 5);
    const QDate d(2026, 12, 31);
    store.WriteTime("autorec", "begintime1", t);
    store.WriteDate("autorec", "date", d);
    EXPECT_EQ(store.ReadTime("autorec", "begintime1", QTime()), t);
    EXPECT_EQ(store.ReadDate("autorec", "date", QDate()), d);
    store.WriteString("autorec", "endtime1", "not a time");
    EXPECT_EQ(store.ReadTime("autorec", "endtime1", t), t);
}

TEST(SettingsStore, WritesKeepNamesAndReachTheFileAtOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath("sub/temp.ini");
    SettingsStore store(path);
    store.WriteString("File Manager", "add path", "/home/u/Music");
    store.WriteInteger("MP3VBR", "vbr bitrate", 4);
    store.WriteBool("MP3VBR", "vbrck", true);
    store.WriteInteger("mp3vbr", "VBR BITRATE", 7); // same key, other case: replaced in place
    const QByteArray text = ReadAll(path);
    EXPECT_EQ(text, QByteArray("[File Manager]\r\nadd path=/home/u/Music\r\n\r\n"
                               "[MP3VBR]\r\nvbr bitrate=7\r\nvbrck=1\r\n"));
    // A second store (another reader) sees every write.
    SettingsStore other(path);
    EXPECT_EQ(other.ReadInteger("MP3VBR", "vbr bitrate", 0), 7);
    // A hand edit is seen by the store that is already open.
    WriteAll(path, "[rd]\r\nrd=3\r\n");
    EXPECT_EQ(store.ReadInteger("rd", "rd", 0), 3);
}

TEST(SettingsStore, LongStringsCutAndLineBreaksKeptOnOneLine) {
    QTemporaryDir dir;
    SettingsStore store(dir.filePath("temp.ini"));
    store.WriteString("video", "path", QString(3000, 'x'));
    EXPECT_EQ(store.ReadString("video", "path", "").size(), SettingsStore::kMaxStringLength);
    store.WriteString("Freedb", "proxy", "a\r\nb=c");
    EXPECT_EQ(store.ReadString("Freedb", "proxy", ""), "a b=c");
    EXPECT_EQ(store.ReadString("video", "path", "").size(), SettingsStore::kMaxStringLength);
}

TEST(SettingsStore, RefusedWriteReportsAndKeepsEarlierKeys) {
    QTemporaryDir dir;
    const QString path = dir.filePath("temp.ini");
    SettingsStore store(path);
    store.WriteInteger("mp3", "bitrate", 3);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser);
    try {
        store.WriteInteger("mp3", "quality", 2);
        FAIL() << "write to a read-only file succeeded";
    } catch (const TunviraError &e) {
        EXPECT_TRUE(e.Message().startsWith(QString("Unable to write to %1. ").arg(path))) << e.Message().toStdString();
    }
    EXPECT_EQ(store.ReadInteger("mp3", "bitrate", 0), 3);
    EXPECT_EQ(store.ReadInteger("mp3", "quality", 5), 5);
}

TEST(SettingsStore, FullDiskKeepsTheOldFileAndSaysWhy) {
    SmallDisk disk;
    const QString path = disk.FilePath("temp.ini");
    SettingsStore store(path);
    store.WriteString("video", "path", "/music/out");
    const QByteArray old = ReadAll(path);
    disk.Fill();
    try {
        store.WriteString("video", "path", QString(1500, 'z'));
        FAIL() << "a write to a full disk succeeded";
    } catch (const TunviraError &e) {
        EXPECT_TRUE(e.Message().startsWith("Unable to write to " + path)) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(disk.Reason())) << e.Message().toStdString();
    }
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_EQ(store.ReadString("video", "path", ""), "/music/out");
    disk.Free();
    EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{"temp.ini"});
}

// Values written by other tools in another encoding are not ours to re-encode.
TEST(SettingsStore, BytesThatAreNotUtf8SurviveOtherWrites) {
    QTemporaryDir dir;
    const QString path = dir.filePath("temp.ini");
    const QByteArray latin1 = "[video]\r\npath=/home/j\xf6rg/M\xfcsik\r\n; caf\xe9\r\n";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(latin1);
    }
    SettingsStore store(path);
    store.WriteInteger("mp3", "bitrate", 4);
    EXPECT_TRUE(ReadAll(path).startsWith(latin1));
    EXPECT_TRUE(ReadAll(path).contains("bitrate=4\r\n"));
}

TEST(SettingsStore, ABatchRewritesTheFileOnceAndReadsSeePendingValues) {
    QTemporaryDir dir;
    const QString path = dir.filePath("temp.ini");
    SettingsStore store(path);
    store.WriteInteger("mp3", "bitrate", 1);
    const int before = store.FileWrites();
    {
        SettingsStore::Batch batch(store);
        for (int i = 0; i < 60; ++i)
            store.WriteInteger("keys", QString("k%1").arg(i), i);
        EXPECT_EQ(store.ReadInteger("keys", "k59", -1), 59);
        EXPECT_EQ(SettingsStore(path).ReadInteger("keys", "k0", -1), -1); // not on disk yet
        batch.Commit();
    }
    EXPECT_EQ(store.FileWrites(), before + 1);
    EXPECT_EQ(SettingsStore(path).ReadInteger("keys", "k59", -1), 59);
    EXPECT_EQ(SettingsStore(path).ReadInteger("mp3", "bitrate", -1), 1);
}

// A writer killed mid-way leaves the old file whole: writes go to a scratch file that is
// renamed over the original. The test binary re-runs itself as the writer.
TEST(SettingsStore, KilledWriterLeavesOldFileWhole) {
    const QString childPath = qEnvironmentVariable("TUNVIRA_SETTINGS_CHILD");
    if (!childPath.isEmpty()) {
        SettingsStore store(childPath);
        for (int i = 0;; ++i)
            store.WriteString("video", "path", QString(1000 + i % 7, 'y'));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("temp.ini");
    SettingsStore(path).WriteString("video", "path", "/old");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TUNVIRA_SETTINGS_CHILD", path);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SettingsStore.KilledWriterLeavesOldFileWhole"});
    ASSERT_TRUE(child.waitForStarted());
    // Wait until the writer has replaced the file at least once, then kill it mid-stream.
    for (int i = 0; i < 200 && SettingsStore(path).ReadString("video", "path", "") == "/old"; ++i)
        QThread::msleep(10);
    QThread::msleep(50);
    child.kill();
    child.waitForFinished();
    const QString value = SettingsStore(path).ReadString("video", "path", "missing");
    ASSERT_GE(value.size(), 1000);
    EXPECT_EQ(value, QString(value.size(), 'y'));
    EXPECT_TRUE(ReadAll(path).endsWith("\r\n"));
}
