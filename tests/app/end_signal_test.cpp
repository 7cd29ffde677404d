// A logout, a shutdown or Ctrl+C while Tunvira works: the process gets SIGTERM (SIGINT,
// SIGHUP) and must end as its own Exit does, within a few seconds, leaving every output under
// its final name whole, tagged and playable, and the trees saved. Each test runs the real
// program in its own process and private installation.
#include "engines/suite/AudioInformation2.h"
#include "support/CdImage.h"
#include "support/IcyServer.h"
#include "support/RequireTool.h"
#include "support/ToneFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

class Installation {
public:
    explicit Installation(const QString &binary) {
        for (const char *folder : {"prog", "run", "config/tunvira", "data", "music", "out"})
            QDir().mkpath(Path(folder));
        QFile::setPermissions(Path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (::link(QFile::encodeName(binary).constData(), QFile::encodeName(Path("prog/tunvira")).constData()) != 0)
            QFile::copy(binary, Path("prog/tunvira"));
        QFile::link(QStringLiteral(TUNVIRA_BUILD_DIR "/mp3enc.dll"), Path("prog/mp3enc.dll"));
        // Outputs into "out", MP3, recordings named from the stream title.
        QFile ini(Path("config/tunvira/temp.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[video]\r\npath=" + QFile::encodeName(Path("out")) +
                      "\r\n[set]\r\nout_formt=0\r\nout_name=0\r\n");
    }
    ~Installation() {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }

    QString Path(const QString &name) const { return m_root.filePath(name); }
    QString Data(const QString &name) const { return Path("prog/record/" + name); }

    QProcess *Start(const QStringList &args, const QMap<QString, QString> &vars = {}) {
        m_process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TUNVIRA_AUDIO_DEVICE", "null");
        env.insert("XDG_RUNTIME_DIR", Path("run"));
        env.insert("XDG_CONFIG_HOME", Path("config"));
        env.insert("XDG_DATA_HOME", Path("data"));
        for (auto it = vars.begin(); it != vars.end(); ++it)
            env.insert(it.key(), it.value());
        m_process->setProcessEnvironment(env);
        m_process->start(Path("prog/tunvira"), args);
        return m_process.get();
    }

    // Waits for the process to print `line` (its job is under way).
    bool WaitForLine(const QByteArray &line, int ms = 90000) {
        QByteArray seen;
        const bool ok = QTest::qWaitFor(
            [&] {
                while (m_process->canReadLine())
                    seen = m_process->readLine().trimmed();
                return seen == line || m_process->state() == QProcess::NotRunning;
            },
            ms);
        return ok && seen == line;
    }

    // Sends `signal` and waits for the end; the time it took in *ms.
    bool EndBy(int signal, qint64 *ms) {
        QElapsedTimer timer;
        timer.start();
        ::kill(pid_t(m_process->processId()), signal);
        const bool ended = m_process->waitForFinished(30000);
        *ms = timer.elapsed();
        std::printf("ended %lld ms after signal %d\n", static_cast<long long>(*ms), signal);
        return ended && m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
    }
    std::string Errors() { return m_process->readAllStandardError().toStdString(); }

    // The files a user sees in the output folder (hidden work files left out), relative.
    QStringList Outputs() const {
        QStringList files;
        QDirIterator it(Path("out"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(Path("out")).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    // Both trees were written by the end (a first start leaves them empty until then).
    void ExpectTreesSaved() const {
        for (const auto &[file, node] :
             {std::pair{"tt.txt", "Now Playing\r\n"}, std::pair{"treetext.txt", "Radio Stations"}}) {
            QFile tree(Data(file));
            ASSERT_TRUE(tree.open(QIODevice::ReadOnly)) << file;
            EXPECT_TRUE(tree.readAll().contains(node)) << file << " was not saved";
        }
    }

private:
    QTemporaryDir m_root;
    std::unique_ptr<QProcess> m_process;
};

// Plays (ffprobe opens it and finds its audio), with its length in seconds.
double PlayableSeconds(const QString &path) {
    double seconds = 0;
    QString log;
    EXPECT_TRUE(ToneFixture::Probe(path, nullptr, nullptr, &seconds, &log))
        << path.toStdString() << ": " << log.toStdString();
    return seconds;
}

constexpr qint64 kFewSecondsMs = 10000;

// An idle program ends by each of the three signals the ordinary way.
TEST(EndSignal, EachSignalEndsTheProgramAsItsExitDoes) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        Installation inst(QStringLiteral(TUNVIRA_PROGRAM));
        inst.Start({});
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(inst.Data("music.dat")).exists(); }, 60000))
            << inst.Errors();
        QTest::qWait(500); // the start is past its first showing
        qint64 ms = 0;
        EXPECT_TRUE(inst.EndBy(signal, &ms)) << inst.Errors();
        EXPECT_LT(ms, kFewSecondsMs);
        inst.ExpectTreesSaved();
    }
}

TEST(EndSignal, ConversionEndsAsAWholeTaggedFile) {
    TUNVIRA_REQUIRE_TOOL("ffprobe");
    Installation inst(QStringLiteral(TUNVIRA_CONVERT_HELPER));
    const QString source = inst.Path("music/long.wav");
    ASSERT_TRUE(ToneFixture::WriteToneWav(source, 44100, 2, 60.0));
    inst.Start({}, {{"TUNVIRA_TEST_CONVERT", source}});
    ASSERT_TRUE(inst.WaitForLine("converting")) << inst.Errors();

    qint64 ms = 0;
    ASSERT_TRUE(inst.EndBy(SIGTERM, &ms)) << inst.Errors();
    EXPECT_LT(ms, kFewSecondsMs);
    // A conversion can be made again from its source: what it leaves under a name is a
    // closed, tagged file that plays.
    const QStringList outputs = inst.Outputs();
    ASSERT_LE(outputs.size(), 1) << outputs.join(", ").toStdString();
    if (outputs.isEmpty())
        return inst.ExpectTreesSaved();
    const QString output = inst.Path("out/" + outputs[0]);
    EXPECT_GT(PlayableSeconds(output), 0.5);
    AudioInformation2 info;
    info.ReadFrom(output);
    EXPECT_EQ(info.infoTitle, "Long Tone");
    EXPECT_EQ(info.infoArtist, "Tone Artist");
    inst.ExpectTreesSaved();
}

TEST(EndSignal, RecordingFromAStreamEndsAsAWholeTaggedFile) {
    TUNVIRA_REQUIRE_TOOL("ffmpeg");
    TUNVIRA_REQUIRE_TOOL("ffprobe");
    IcyServer::Config config;
    config.headerLines = {"icy-name:Signal FM", "icy-genre:Signal Jazz", "icy-url:http://signal.test/",
                          "content-type:audio/mpeg", "icy-metaint:4096"};
    config.metaint = 4096;
    config.audio = IcyServer::MakeAudio("mp3", 4.0);
    ASSERT_FALSE(config.audio.isEmpty());
    config.bytesPerSecond = 24000;
    IcyServer server(config);
    server.SetTitle("StreamTitle='Signal Artist - Signal Song';");

    Installation inst(QStringLiteral(TUNVIRA_JOB_HELPER));
    inst.Start({}, {{"TUNVIRA_TEST_RECORD", QString::fromLatin1(server.Url())}});
    ASSERT_TRUE(inst.WaitForLine("working")) << inst.Errors();

    qint64 ms = 0;
    ASSERT_TRUE(inst.EndBy(SIGTERM, &ms)) << inst.Errors();
    EXPECT_LT(ms, kFewSecondsMs);
    const QStringList outputs = inst.Outputs();
    ASSERT_EQ(outputs.size(), 1) << outputs.join(", ").toStdString();
    // A recording cannot be made again: it is kept, whole up to the end, under its name.
    EXPECT_TRUE(outputs[0].startsWith("Signal Artist - Signal Song")) << outputs[0].toStdString();
    const QString output = inst.Path("out/" + outputs[0]);
    EXPECT_GE(PlayableSeconds(output), 2.0);
    AudioInformation2 info;
    info.ReadFrom(output);
    EXPECT_EQ(info.infoTitle, "Signal Artist - Signal Song");
    EXPECT_EQ(info.infoGenreS, "Signal Jazz");
    inst.ExpectTreesSaved();
}

TEST(EndSignal, RipOfADiscImageEndsWithWholeTaggedTracks) {
    TUNVIRA_REQUIRE_TOOL("ffprobe");
    Installation inst(QStringLiteral(TUNVIRA_JOB_HELPER));
    // Three tracks of 90 s: long enough that the signal comes while the rip runs.
    QVector<CdImageTrack> tracks;
    for (const double tone : {440.0, 550.0, 660.0})
        tracks << CdImageTrack(90 * 75, tone);
    const CdImage image = CdImage::Make(inst.Path("music"), tracks);
    inst.Start({image.cuePath}, {{"TUNVIRA_TEST_RIP", "0"}});
    ASSERT_TRUE(inst.WaitForLine("working")) << inst.Errors();

    qint64 ms = 0;
    ASSERT_TRUE(inst.EndBy(SIGTERM, &ms)) << inst.Errors();
    EXPECT_LT(ms, kFewSecondsMs);
    // Tracks read whole are finished; the one being read is closed as its Stop leaves it.
    const QStringList outputs = inst.Outputs();
    EXPECT_LT(outputs.size(), 3) << "the rip was stopped, not run to its end";
    for (const QString &name : outputs) {
        SCOPED_TRACE(name.toStdString());
        const QString output = inst.Path("out/" + name);
        EXPECT_TRUE(name.endsWith(".mp3"));
        const double seconds = PlayableSeconds(output);
        EXPECT_GT(seconds, 0.0);
        AudioInformation2 info;
        info.ReadFrom(output);
        EXPECT_FALSE(info.infoTitle.isEmpty()) << "untagged";
    }
    inst.ExpectTreesSaved();
}

} // namespace
