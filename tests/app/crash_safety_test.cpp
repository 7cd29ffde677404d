#include "app/Tfm_main.h"
#include "core/TextTreeModel.h"
#include "engines/suite/AudioInformation2.h"
#include "library/LibraryPane.h"
#include "library/TrackFile.h"
#include "radio/StationFile.h"
#include "settings/SettingsStore.h"
#include "support/ToneFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <gtest/gtest.h>

// The program's writers are killed at random moments, a few hundred times, over a library of
// 50,000 tracks, station files, settings, the library tree and a tagged song: every file is
// afterwards its old or its new content, whole, and the next start works. The test binary
// runs itself as the writer.

namespace {

constexpr int kLibrary = 50000;
// The sanitizer lane runs fewer rounds: each one starts a sanitized process.
const int kKills = qEnvironmentVariableIsSet("TUNVIRA_CRASH_KILLS") ? qEnvironmentVariableIntValue("TUNVIRA_CRASH_KILLS") : 200;
// How long a writer runs before the kill, at most; sanitized writers need longer to get anywhere.
const int kMaxDelayMs = qEnvironmentVariableIsSet("TUNVIRA_CRASH_MAX_DELAY_MS")
                            ? qEnvironmentVariableIntValue("TUNVIRA_CRASH_MAX_DELAY_MS")
                            : 120;
const char *const kWorkerVariable = "TUNVIRA_CRASH_WORKER";
const QString kPadding(300, QLatin1Char('x'));

TrackRecord Rec(const QString &path) { return {QStringLiteral("Rock"), QStringLiteral("t"), QStringLiteral("a"), QStringLiteral("b"), path}; }

// Runs until killed: adds and removes tracks and stations, edits tags, saves settings and the tree.
[[noreturn]] void RunWorker(const QString &folder, quint32 seed) {
    QRandomGenerator rng(seed);
    const QString music = folder + "/music.dat", scratch = folder + "/temp.dat";
    SettingsStore store(folder + "/temp.ini");
    TextTreeModel tree;
    tree.LoadFile(folder + "/tt.txt");
    StationFile stations(folder + "/radio.dat");
    AudioInformation2 info;
    // Killing starts to count from here, not from a process that is still loading.
    fputs("ready\n", stdout);
    fflush(stdout);
    for (int n = 0;; ++n) {
        const QString tag = QStringLiteral("%1-%2").arg(seed).arg(n);
        try {
            switch (rng.bounded(6)) {
            case 0:
                TrackFile::AppendTrackIfAbsent(music, Rec("/crash/" + tag));
                break;
            case 1:
                TrackFile::RemoveSelectedRecords(music, {QStringLiteral("/lib/%1").arg(rng.bounded(kLibrary))}, scratch);
                break;
            case 2:
                store.WriteString("crash", "value", "v" + tag + kPadding);
                break;
            case 3:
                tree.AddChild(tree.FindNodeByText("My Artist"), "Artist " + tag);
                tree.SaveFile(folder + "/tt.txt");
                break;
            case 4:
                info.infoTitle = "T" + tag;
                info.WriteTo(folder + "/song.mp3");
                break;
            case 5:
                if (rng.bounded(2))
                    stations.Append({"http://home/" + tag, "http://s/" + tag, "Genre", "Station " + tag});
                else if (!stations.ReadAll().empty())
                    stations.RemoveByStreamUrls({stations.ReadAll().front().StreamUrl}, folder + "/temp.dat");
                break;
            }
        } catch (const std::exception &e) {
            fprintf(stderr, "worker: %s\n", e.what());
            _exit(3);
        }
    }
}

// What every file must look like whenever the writer stopped.
void ExpectWhole(const QString &folder, double songSeconds, bool everyRecord) {
    QFile music(folder + "/music.dat");
    ASSERT_TRUE(music.open(QIODevice::ReadOnly));
    const qint64 size = music.size();
    music.close();
    // The format ignores a trailing fragment (a record cut by the kernel mid-copy); every
    // whole record must be one the writer or the fixture wrote.
    EXPECT_GE(size / TrackRecord::kSize, kLibrary - kKills * 4);
    static const QRegularExpression path("^/(lib/\\d+|crash/\\d+-\\d+)$");
    int bad = 0;
    if (everyRecord)
        TrackFile::ScanTrackFile(folder + "/music.dat", [&](const TrackRecord &r, int) {
            bad += !(path.match(r.Path).hasMatch() && r == Rec(r.Path));
            return bad == 0;
        });
    EXPECT_EQ(bad, 0);

    const QString value = SettingsStore(folder + "/temp.ini").ReadString("crash", "value", "old" + kPadding);
    EXPECT_TRUE(value.endsWith(kPadding)) << value.left(40).toStdString();
    EXPECT_EQ(SettingsStore(folder + "/temp.ini").ReadInteger("mp3", "bitrate", -1), 7);

    TextTreeModel tree;
    EXPECT_NO_THROW(tree.LoadFile(folder + "/tt.txt"));
    EXPECT_TRUE(tree.FindNodeByText("My Album").isValid());
    EXPECT_TRUE(tree.FindNodeByText("Favorites").isValid());

    for (const StationRecord &s : StationFile(folder + "/radio.dat").ReadAll())
        EXPECT_TRUE(s.StreamUrl.startsWith("http://s/") && s.Name.startsWith("Station ")) << s.Name.toStdString();

    AudioInformation2 info;
    EXPECT_NO_THROW(info.ReadFrom(folder + "/song.mp3"));
    EXPECT_TRUE(info.infoTitle == "Original" || info.infoTitle.startsWith('T')) << info.infoTitle.toStdString();
    // The decoder's view only when the song changed: it costs a process start.
    static QDateTime probed;
    const QDateTime changed = QFileInfo(folder + "/song.mp3").lastModified();
    if (changed != probed) {
        probed = changed;
        double seconds = 0;
        EXPECT_TRUE(ToneFixture::Probe(folder + "/song.mp3", nullptr, nullptr, &seconds));
        EXPECT_NEAR(seconds, songSeconds, 0.1);
    }
}

} // namespace

TEST(CrashSafety, KilledWritersLeaveEveryFileWholeAndTheNextStartWorks) {
    const QString workerFolder = qEnvironmentVariable(kWorkerVariable);
    if (!workerFolder.isEmpty())
        RunWorker(workerFolder, quint32(qEnvironmentVariableIntValue("TUNVIRA_CRASH_SEED")));

    QTemporaryDir program, config, data;
    const QString folder = program.filePath("record");
    ASSERT_TRUE(QDir().mkpath(folder));
    QByteArray initialLibrary;
    {
        QFile music(folder + "/music.dat");
        ASSERT_TRUE(music.open(QIODevice::WriteOnly));
        QByteArray &all = initialLibrary;
        all.reserve(qsizetype(kLibrary) * TrackRecord::kSize);
        for (int i = 0; i < kLibrary; ++i)
            all += Rec(QStringLiteral("/lib/%1").arg(i)).Encode();
        ASSERT_EQ(music.write(all), all.size());
    }
    for (const char *name : {"radio.dat", "history.dat", "favorites.dat", "tp.dat"})
        QFile(folder + "/" + name).open(QIODevice::WriteOnly);
    TextTreeModel tree;
    tree.BuildLibraryTree();
    tree.SaveFile(folder + "/tt.txt");
    SettingsStore(folder + "/temp.ini").WriteInteger("mp3", "bitrate", 7);
    ASSERT_TRUE(ToneFixture::MakeTone(folder + "/song.mp3", 44100, 2, 2.0)) << "needs ffmpeg";
    double songSeconds = 0;
    ASSERT_TRUE(ToneFixture::Probe(folder + "/song.mp3", nullptr, nullptr, &songSeconds)) << "needs ffprobe";
    {
        AudioInformation2 info;
        info.infoTitle = "Original";
        info.WriteTo(folder + "/song.mp3");
    }

    QRandomGenerator rng(20261215);
    for (int kill = 0; kill < kKills; ++kill) {
        QProcess worker;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kWorkerVariable, folder);
        env.insert("TUNVIRA_CRASH_SEED", QString::number(kill + 1));
        worker.setProcessEnvironment(env);
        worker.setProcessChannelMode(QProcess::SeparateChannels);
        worker.setReadChannel(QProcess::StandardOutput);
        worker.start(QCoreApplication::applicationFilePath(),
                     {"--gtest_filter=CrashSafety.KilledWritersLeaveEveryFileWholeAndTheNextStartWorks"});
        ASSERT_TRUE(worker.waitForStarted());
        while (!worker.readAll().contains("ready") && worker.waitForReadyRead(30000)) {
        }
        QThread::msleep(rng.bounded(1, kMaxDelayMs));
        ASSERT_EQ(worker.state(), QProcess::Running)
            << "the writer stopped on its own (kill " << kill << "): " << worker.readAllStandardError().toStdString();
        worker.kill();
        worker.waitForFinished();
        // Decoding 50,000 records is the slow part; every tenth kill and the last do it.
        ExpectWhole(folder, songSeconds, kill % 10 == 0 || kill == kKills - 1);
        if (::testing::Test::HasFailure())
            FAIL() << "after kill " << kill;
    }

    // The writers did write: every kind of change reached the files. (Not the library's size:
    // as many additions as removals leave it as it was.)
    {
        QFile music(folder + "/music.dat");
        ASSERT_TRUE(music.open(QIODevice::ReadOnly));
        EXPECT_NE(music.readAll(), initialLibrary);
    }
    EXPECT_TRUE(SettingsStore(folder + "/temp.ini").ReadString("crash", "value", "").startsWith('v'));
    AudioInformation2 song;
    song.ReadFrom(folder + "/song.mp3");
    EXPECT_TRUE(song.infoTitle.startsWith('T'));
    TextTreeModel written;
    written.LoadFile(folder + "/tt.txt");
    EXPECT_GT(written.NodeCount(), 32);

    // The next start of the program itself takes the data folder as the writers left it.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QFile::link(QStringLiteral(TUNVIRA_BUILD_DIR "/mp3enc.dll"), program.filePath("mp3enc.dll"));
    Tfm_main window{QStringList()};
    window.State().ProgramFolder = program.path();
    window.AnswerForTest = [](const QString &text) { return text != "Rescan"; };
    QStringList notices;
    window.NoticeForTest = [&](const QString &t) { notices << t; };
    ASSERT_TRUE(window.FormCreate());
    window.show();
    ASSERT_TRUE(window.State().Started);
    EXPECT_EQ(window.State().DataFolder, folder + "/");
    EXPECT_TRUE(notices.isEmpty()) << notices.join("\n").toStdString();
    window.ShowLibraryView();
    LibraryPane &library = *window.Library();
    const QModelIndex all = library.LibraryTree().FindNodeByText("All Title");
    library.tv2->setCurrentIndex(all);
    library.ShowNodeList(all);
    EXPECT_GE(window.Library()->lv2->topLevelItemCount(), kLibrary - kKills * 4);
    window.close();
}
