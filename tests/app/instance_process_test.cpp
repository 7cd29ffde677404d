// Real starts of the program, each in its own process as a file manager makes them, in a
// private installation: program folder (so data files go to its "record" folder), runtime,
// settings and data folders of their own.
#include "engines/suite/AudioInformation2.h"
#include "library/TrackFile.h"
#include "support/ToneFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

class Installation {
public:
    explicit Installation(const QString &binary) {
        for (const char *folder : {"prog", "run", "config/tunvira", "data", "music", "out"})
            QDir().mkpath(Path(folder));
        QFile::setPermissions(Path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A hard link runs as a program of this folder under the program's own name; a copy
        // where linking is refused.
        if (::link(QFile::encodeName(binary).constData(), QFile::encodeName(Path("prog/tunvira")).constData()) != 0)
            QFile::copy(binary, Path("prog/tunvira"));
        QFile::link(QStringLiteral(TUNVIRA_BUILD_DIR "/mp3enc.dll"), Path("prog/mp3enc.dll"));
    }
    ~Installation() {
        for (auto &p : m_processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QString Path(const QString &name) const { return m_root.filePath(name); }
    QString Data(const QString &name) const { return Path("prog/record/" + name); }

    QProcess *Start(const QStringList &args, const QString &convert = QString()) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TUNVIRA_AUDIO_DEVICE", "null");
        env.insert("XDG_RUNTIME_DIR", Path("run"));
        env.insert("XDG_CONFIG_HOME", Path("config"));
        env.insert("XDG_DATA_HOME", Path("data"));
        if (!convert.isEmpty())
            env.insert("TUNVIRA_TEST_CONVERT", convert);
        process->setProcessEnvironment(env);
        process->start(Path("prog/tunvira"), args);
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    // The paths in "music.dat", joined for readable failures.
    std::string Library() const {
        QStringList paths;
        for (const TrackRecord &r : TrackFile::ScanTrackFile(Data("music.dat")))
            paths << r.Path;
        return paths.join("\n").toStdString();
    }

private:
    QTemporaryDir m_root;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// The files a process holds open.
QStringList OpenFiles(qint64 pid) {
    QStringList files;
    const QString fd = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &entry : QDir(fd).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
        files << QFile::symLinkTarget(fd + "/" + entry);
    return files;
}

bool EndedCleanly(QProcess *process, int ms) {
    return process->waitForFinished(ms) && process->exitStatus() == QProcess::NormalExit &&
           process->exitCode() == 0;
}

// The file manager opens five files at once: one start per file. Each start replaces the one
// before only after handing its file over, so all five reach the library in order, every
// earlier start ends by itself, and the last start's file plays.
TEST(InstanceProcess, FiveStartsAtOnceAllReachTheLibraryInOrder) {
    Installation inst(QStringLiteral(TUNVIRA_PROGRAM));
    QStringList files;
    for (int i = 1; i <= 5; ++i) {
        files << inst.Path(QStringLiteral("music/track%1.wav").arg(i));
        ASSERT_TRUE(ToneFixture::WriteToneWav(files.last(), 8000, 1, 60.0));
    }
    std::vector<QProcess *> starts;
    for (const QString &file : files)
        starts.push_back(inst.Start({file}));

    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(EndedCleanly(starts[i], 60000))
            << "start " << i + 1 << ": " << starts[i]->exitCode() << " "
            << starts[i]->readAllStandardError().toStdString();
    }
    QProcess *last = starts[4];
    ASSERT_TRUE(last->waitForStarted(10000));
    ASSERT_EQ(last->state(), QProcess::Running) << last->readAllStandardError().toStdString();
    const std::string inOrder = files.join("\n").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return inst.Library() == inOrder; }, 30000)) << inst.Library();
    EXPECT_TRUE(QTest::qWaitFor([&] { return OpenFiles(last->processId()).contains(files[4]); }, 30000))
        << OpenFiles(last->processId()).join(", ").toStdString() << last->readAllStandardError().toStdString();
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(OpenFiles(last->processId()).contains(files[i])) << i;
}

// A second start while a conversion runs: the running instance ends it, and the part written
// is not left under a name that looks finished (it can be made again from the source); it
// saves its trees and ends by itself, and the new start tells the user what was stopped.
TEST(InstanceProcess, SecondStartEndsARunningConversionAndTellsWhatWasStopped) {
    Installation inst(QStringLiteral(TUNVIRA_CONVERT_HELPER));
    {
        QFile ini(inst.Path("config/tunvira/temp.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[video]\r\npath=" + QFile::encodeName(inst.Path("out")) + "\r\n");
    }
    const QString source = inst.Path("music/long.wav");
    const QString first = inst.Path("music/first.wav"), second = inst.Path("music/second.wav");
    ASSERT_TRUE(ToneFixture::WriteToneWav(source, 44100, 2, 60.0));
    ASSERT_TRUE(ToneFixture::WriteToneWav(first, 8000, 1, 30.0));
    ASSERT_TRUE(ToneFixture::WriteToneWav(second, 8000, 1, 30.0));

    QProcess *running = inst.Start({first}, source);
    ASSERT_TRUE(QTest::qWaitFor([&] { return running->canReadLine() || running->state() == QProcess::NotRunning; },
                                60000));
    ASSERT_EQ(running->readLine().trimmed(), "converting") << running->readAllStandardError().toStdString();
    {
        // The command line's track has its nodes saved at once; emptied here, so the check
        // below sees what the ordinary end saves.
        QFile tree(inst.Data("tt.txt"));
        ASSERT_TRUE(tree.open(QIODevice::ReadWrite));
        EXPECT_TRUE(tree.readAll().contains("\tUnknown Artist\r\n")) << "the added track's nodes were not saved";
        ASSERT_TRUE(tree.resize(0));
    }

    QProcess *replacing = inst.Start({second});
    EXPECT_TRUE(EndedCleanly(running, 60000)) << running->exitCode() << " "
                                              << running->readAllStandardError().toStdString();

    EXPECT_TRUE(QDir(inst.Path("out")).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(inst.Path("out")).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString();
    // The ending instance left a line for the next start, which read it to show it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return inst.Library() == (first + "\n" + second).toStdString(); }, 30000))
        << inst.Library();
    EXPECT_TRUE(QDir(inst.Data("outputs")).entryList({"note-*"}, QDir::Files).isEmpty())
        << QDir(inst.Data("outputs")).entryList(QDir::Files).join(", ").toStdString();

    QFile tree(inst.Data("tt.txt"));
    ASSERT_TRUE(tree.open(QIODevice::ReadOnly));
    EXPECT_TRUE(tree.readAll().contains("Now Playing\r\n")) << "the library tree was saved";
    EXPECT_TRUE(replacing->waitForStarted(10000));
    EXPECT_EQ(replacing->state(), QProcess::Running) << replacing->readAllStandardError().toStdString();
}

} // namespace
