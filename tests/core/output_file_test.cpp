// Outputs written under hidden names: the names always fit, a commit never replaces what the
// user has, and the leftovers of a process killed with -9 are removed or, for a recording,
// recovered playable on the next start. The killed writer is this test binary run again.
#include "core/OutputFile.h"
#include "core/TunviraError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace {

const char *const kWorkerVariable = "TUNVIRA_OUTPUT_WORKER";

QByteArray Read(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Write(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// A 16-bit stereo WAV header as a writer leaves it before its close: both sizes unknown.
QByteArray OpenWavHeader() {
    QByteArray h("RIFF\xff\xff\xff\xffWAVEfmt ", 16);
    auto le = [&h](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            h.append(char((v >> (8 * i)) & 0xff));
    };
    le(16, 4);
    le(1, 2);     // PCM
    le(2, 2);     // channels
    le(44100, 4); // rate
    le(44100 * 4, 4);
    le(4, 2);  // block align
    le(16, 2); // bits
    h.append("data\xff\xff\xff\xff", 8);
    return h;
}

quint32 Le32(const QByteArray &bytes, int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); }

QStringList Entries(const QString &folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Writes one output of every kind under `root`, markers in `journal`, then waits to be killed.
[[noreturn]] void RunWorker(const QString &root, const QString &journal) {
    OutputFile::SetJournalFolder(journal);
    QDir().mkpath(root + "/out/Artist");
    QDir().mkpath(root + "/music");
    OutputFile conversion(OutputFile::Kind::Conversion, root + "/out/N_song.mp3");
    OutputFile rip(OutputFile::Kind::Rip, root + "/out/Artist/Track01.wav");
    OutputFile tag(OutputFile::Kind::TagCopy, root + "/music/song.flac");
    OutputFile recording(OutputFile::Kind::Recording, root + "/out/Night Show.wav",
                         {{"title", "Night Show\nLive"}, {"genre", "Jazz"}});
    Write(conversion.TempPath(), QByteArray(5000, 'c'));
    Write(rip.TempPath(), OpenWavHeader() + QByteArray(4000, 'r'));
    Write(tag.TempPath(), QByteArray(3000, 't'));
    // 1000 whole frames and half of one more.
    Write(recording.TempPath(), OpenWavHeader() + QByteArray(4002, '\x10'));
    // Killed before any audio landed: nothing to recover.
    OutputFile empty(OutputFile::Kind::Recording, root + "/out/Empty.wav");
    Write(empty.TempPath(), OpenWavHeader());
    std::puts("ready");
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

QProcess *StartWorker(QProcess &worker, const QString &root, const QString &journal) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kWorkerVariable, root + "|" + journal);
    worker.setProcessEnvironment(env);
    worker.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=OutputFile.LeftoversOfAKilledWriterAreRemovedOrRecovered"});
    return &worker;
}

TEST(OutputFile, HiddenNamesAlwaysFitAndKeepTheExtension) {
    struct Case {
        QString finalName;
        bool keptWhole;
    };
    const QString budget((255 - OutputFile::kNameReserve - 4) / 2, QChar(0x00e9)); // two bytes each
    const Case cases[] = {
        {"N_song.mp3", true},
        {"noextension", true},
        {budget + ".mp3", true}, // a name inside the budget stays whole in its hidden name
        {QString(251, 'x') + ".ogg", false},
        {QString(120, QChar(0x4e2d)) + ".wav", false}, // three bytes each
    };
    for (const Case &c : cases) {
        for (auto kind : {OutputFile::Kind::Conversion, OutputFile::Kind::Recording, OutputFile::Kind::TagCopy}) {
            const QString name = OutputFile::TempName(kind, 4194303, 1679615, c.finalName);
            EXPECT_LE(name.toUtf8().size(), 255) << c.finalName.size();
            EXPECT_TRUE(name.startsWith(".")) << name.toStdString();
            EXPECT_TRUE(OutputFile::IsTempName(name)) << name.toStdString();
            if (c.finalName.contains('.')) {
                EXPECT_EQ(QFileInfo(name).suffix(), QFileInfo(c.finalName).suffix());
            }
            EXPECT_EQ(name.endsWith("-" + c.finalName), c.keptWhole) << name.toStdString();
        }
    }
    EXPECT_FALSE(OutputFile::IsTempName("N_song.mp3"));
    EXPECT_FALSE(OutputFile::IsTempName(".tunvira-x-1-1-a.mp3"));
}

TEST(OutputFile, CommitNeverReplacesAndUncommittedFilesGo) {
    QTemporaryDir dir;
    const QString wanted = dir.filePath("N_a.wav");
    ASSERT_TRUE(Write(wanted, "old"));
    ASSERT_TRUE(Write(dir.filePath("N_a (2).wav"), "old 2"));
    {
        OutputFile out(OutputFile::Kind::Conversion, wanted);
        ASSERT_TRUE(Write(out.TempPath(), "new"));
        EXPECT_EQ(out.Commit(), dir.filePath("N_a (3).wav"));
    }
    EXPECT_EQ(Read(wanted), "old");
    EXPECT_EQ(Read(dir.filePath("N_a (3).wav")), "new");
    {
        OutputFile copy(OutputFile::Kind::TagCopy, wanted);
        ASSERT_TRUE(Write(copy.TempPath(), "tagged"));
        EXPECT_EQ(copy.Commit(true), wanted);
    }
    EXPECT_EQ(Read(wanted), "tagged");
    {
        OutputFile dropped(OutputFile::Kind::Rip, dir.filePath("Track01.wav"));
        ASSERT_TRUE(Write(dropped.TempPath(), "part"));
    }
    EXPECT_EQ(Entries(dir.path()), (QStringList{"N_a (2).wav", "N_a (3).wav", "N_a.wav"}));
}

TEST(OutputFile, RepairWavKeepsWholeFramesOnly) {
    QTemporaryDir dir;
    struct Case {
        int dataBytes;
        qint64 frames;
    } cases[] = {{0, 0}, {3, 0}, {4000, 1000}, {4003, 1000}};
    for (const Case &c : cases) {
        const QString path = dir.filePath(QStringLiteral("r%1.wav").arg(c.dataBytes));
        ASSERT_TRUE(Write(path, OpenWavHeader() + QByteArray(c.dataBytes, '\x01')));
        EXPECT_EQ(OutputFile::RepairWav(path), c.frames) << c.dataBytes;
        const QByteArray bytes = Read(path);
        EXPECT_EQ(bytes.size(), 44 + c.frames * 4) << c.dataBytes;
        EXPECT_EQ(Le32(bytes, 40), quint32(c.frames * 4)) << c.dataBytes;
        EXPECT_EQ(Le32(bytes, 4), quint32(bytes.size() - 8)) << c.dataBytes;
    }
    ASSERT_TRUE(Write(dir.filePath("no.wav"), "not a wave file at all, just text"));
    EXPECT_EQ(OutputFile::RepairWav(dir.filePath("no.wav")), -1);
}

// A writer killed with -9: the next start removes its conversion, rip and tag work copy, and
// recovers its recording (sizes repaired to whole frames, named as cut, its notes kept for
// the tags) unless it holds no audio; a marker-less leftover in a swept folder goes too. A writer still running keeps
// all of its outputs.
TEST(OutputFile, LeftoversOfAKilledWriterAreRemovedOrRecovered) {
    const QString worker = qEnvironmentVariable(kWorkerVariable);
    if (!worker.isEmpty())
        RunWorker(worker.section('|', 0, 0), worker.section('|', 1));

    QTemporaryDir dir;
    const QString journal = dir.filePath("journal");
    QProcess killed, running;
    StartWorker(killed, dir.filePath("k"), journal);
    StartWorker(running, dir.filePath("r"), journal);
    for (QProcess *p : {&killed, &running}) {
        QByteArray said;
        while (!said.contains("ready\n") && p->waitForReadyRead(30000))
            said += p->readAll();
        ASSERT_TRUE(said.contains("ready\n")) << p->readAllStandardError().toStdString();
    }
    const qint64 pid = killed.processId();
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(10000));
    const QString stray = dir.filePath("k/out/" + OutputFile::TempName(OutputFile::Kind::Conversion, pid, 99, "N_x.ogg"));
    ASSERT_TRUE(Write(stray, "x"));

    OutputFile::SetJournalFolder(journal);
    const QList<OutputFile::Recovered> recovered =
        OutputFile::Sweep({dir.filePath("k/out"), dir.filePath("k/out/Artist"), dir.filePath("r/out")});
    OutputFile::SetJournalFolder(QString());
    ASSERT_EQ(recovered.size(), 1);
    EXPECT_EQ(recovered[0].path, dir.filePath("k/out/Night Show (cut).wav"));
    EXPECT_EQ(recovered[0].notes.value("title"), "Night Show\nLive");
    EXPECT_EQ(recovered[0].notes.value("genre"), "Jazz");
    const QByteArray wav = Read(recovered[0].path);
    EXPECT_EQ(wav.size(), 44 + 4000);
    EXPECT_EQ(Le32(wav, 40), 4000u);
    EXPECT_EQ(Le32(wav, 4), quint32(wav.size() - 8));

    EXPECT_EQ(Entries(dir.filePath("k/out")), QStringList{"Night Show (cut).wav"});
    EXPECT_TRUE(Entries(dir.filePath("k/out/Artist")).isEmpty());
    EXPECT_TRUE(Entries(dir.filePath("k/music")).isEmpty());
    EXPECT_EQ(Entries(dir.filePath("r/out")).size(), 3) << "the running writer's outputs stay";
    EXPECT_EQ(Entries(dir.filePath("r/music")).size(), 1);
    EXPECT_EQ(Entries(journal).size(), 5) << Entries(journal).join(", ").toStdString();
    running.kill();
    running.waitForFinished(10000);
}

} // namespace
