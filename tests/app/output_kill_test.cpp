// Every writer of the program at once (a conversion, a rip from a disc image, a recording of a
// local stream, tag edits) in a real Tunvira process killed with -9 at a random moment: no file
// under a final name is shorter than its source, and the next start removes every leftover
// that can be made again and recovers the recording, tagged and listed. The test binary runs
// itself as the killed program.
#include "app/Tfm_main.h"
#include "convert/CdPane.h"
#include "convert/CdRipper.h"
#include "convert/ConvertPane.h"
#include "core/OutputFile.h"
#include "core/TunviraError.h"
#include "engines/suite/AudioCDGrabber2.h"
#include "engines/suite/AudioInformation2.h"
#include "radio/RadioPane.h"
#include "radio/StreamPlayer.h"
#include "recording/RecordingPane.h"
#include "settings/SettingsStore.h"
#include "support/CdImage.h"
#include "support/DecodedPcm.h"
#include "support/IcyServer.h"
#include "support/RequireTool.h"
#include "support/ToneFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Carries the root folder from the test to the copy of itself that it starts. When it is set, the
// test body becomes the worker instead of the checker.
const char *const kWorkerVariable = "TUNVIRA_OUTPUT_KILL_WORKER";
constexpr double kSourceSeconds = 60.0;
// A CD holds 75 sectors a second, so 75 * 40 = 3000 sectors is 40 seconds a track. The tones
// differ, so samples ripped from the wrong track cannot match.
const QVector<CdImageTrack> kTracks = {{75 * 40, 440.0}, {75 * 40, 661.0}, {75 * 40, 997.0}};
const QString kStreamTitle = QStringLiteral("Night Show - Live");

// A private installation: program folder (data in its "record"), settings, output, music.
struct Folders {
    QString root;
    QString Path(const QString &name) const { return root + "/" + name; }
    // The variables are set for the whole process and stay set, so each root must set them again
    // before its window is built. The worker does this too, which replaces whatever it inherited
    // from an earlier round.
    void UseEnvironment() const {
        qputenv("XDG_CONFIG_HOME", Path("config").toUtf8());
        qputenv("XDG_DATA_HOME", Path("data").toUtf8());
    }
    // The folder and both hooks are in place before FormCreate runs, so start-up already uses
    // them. The result is null when FormCreate fails. The window keeps the notices pointer, so the
    // list must outlive it.
    std::unique_ptr<Tfm_main> Start(QStringList *notices = nullptr) const {
        UseEnvironment();
        auto w = std::make_unique<Tfm_main>(QStringList{});
        w->State().ProgramFolder = Path("prog");
        // Every question is answered yes, except one whose text is exactly "Rescan".
        w->AnswerForTest = [](const QString &text) { return text != "Rescan"; };
        w->NoticeForTest = [notices](const QString &text) {
            if (notices)
                *notices << text;
        };
        if (!w->FormCreate())
            return nullptr;
        w->show();
        return w;
    }
};

// Starts every writer, says "ready" once each is under way, and runs until killed.
[[noreturn]] void RunWorker(const Folders &f) {
    std::unique_ptr<Tfm_main> w = f.Start();
    if (!w)
        std::abort();
    // Exit code 3 ends the worker before it prints "ready"; the parent then finds it no longer
    // running and shows this message from its stderr.
    auto fail = [](const char *what) {
        std::fprintf(stderr, "worker: %s\n", what);
        std::exit(3);
    };

    // A local stream, played and recorded (the recorder takes what the program plays).
    IcyServer::Config config;
    config.headerLines = {"icy-name:Local", "icy-genre:Jazz", "content-type:audio/mpeg", "icy-metaint:4096"};
    // Must equal the icy-metaint header above: a client counts that many audio bytes between two
    // metadata blocks, and a different number would make it read audio as a title.
    config.metaint = 4096;
    config.audio = IcyServer::MakeAudio("mp3", 3.0);
    config.bytesPerSecond = 64000;
    IcyServer server(config);
    server.SetTitle(("StreamTitle='" + kStreamTitle + "';").toUtf8());
    w->Radio()->Player().Connect(QString::fromLatin1(server.Url()));
    // Waits for the title as well as the sound, because the recording takes its name from the
    // stream title.
    if (!QTest::qWaitFor([&] { return w->State().StationPlaying && w->Radio()->Lstatus->text() == kStreamTitle; },
                         20000))
        fail("the stream did not play");
    w->Recorder()->Notice = [](const QString &) {};
    w->Recorder()->StartRecording();
    // Some of the recording on the disk (past the writer's buffers) before the others start.
    auto recordedBytes = [&] {
        qint64 bytes = 0;
        // The temporary names begin with a dot, so without QDir::Hidden the sum would stay 0. The
        // folder is listed afresh on each call to see the current sizes.
        for (const QFileInfo &e : QDir(f.Path("out")).entryInfoList({".tunvira-rec-*"}, QDir::Files | QDir::Hidden))
            bytes += e.size();
        return bytes;
    };
    if (!QTest::qWaitFor([&] { return w->State().Recording && recordedBytes() > 256 * 1024; }, 30000))
        fail("the recording did not reach the disk");

    ConvertPane *convert = w->Convert();
    convert->Ask = [](const QString &) { return true; };
    convert->Notify = [](const QString &) {};
    // Stands for a long source on a slow machine.
    QObject::connect(&convert->Engine(), &Converter::Progress, [](int percent) {
        // The connection has no receiver object, so the sleep holds up the thread that emits the
        // signal. If each percent from 1 to 99 is reported once, this adds 99 * 40 = 3960 ms, more
        // than the longest wait before the kill.
        if (percent > 0 && percent < 100)
            QThread::msleep(40);
    });
    convert->ConvertTo(0, ConvertRow{"Long", "Artist", "Album", "Rock", f.Path("music/long.wav")});

    CdRipper &ripper = w->Cd()->Ripper();
    ripper.Notify = [](const QString &) {};
    w->Cd()->AudioCDGrabber().OpenImage(f.Path("disc/disc.cue"));
    ripper.RefreshTrackList();
    ripper.RipCheckedTracks(1);

    AudioInformation2 tags;
    int edit = 0;
    QTimer tagTimer;
    // Captures locals by reference, which is sound because this function never returns. A failed
    // write is dropped and the next tick tries again.
    QObject::connect(&tagTimer, &QTimer::timeout, [&] {
        tags.ClearTags();
        tags.infoTitle = QStringLiteral("Edit %1").arg(++edit);
        try {
            tags.WriteTo(f.Path("music/tagme.mp3"));
        } catch (const TunviraError &) {
        }
    });
    tagTimer.start(5);

    // All the flags must hold at the same moment, so a writer that has already finished does not
    // count. The edit counter rises before each write, so it shows that an edit was attempted.
    if (!QTest::qWaitFor([&] { return w->State().Converting && w->State().Ripping && w->State().Recording && edit > 0; },
                         20000))
        fail("not every writer started");
    std::puts("ready");
    // Standard output is a pipe here and therefore buffered; without the flush the parent would
    // not see the word while the loop below runs.
    std::fflush(stdout);
    for (;;)
        QTest::qWait(1000);
}

double Seconds(const QString &path) {
    // If the probe leaves the value alone, -1 comes back, which cannot pass for a 60 second file.
    double seconds = -1;
    ToneFixture::Probe(path, nullptr, nullptr, &seconds);
    return seconds;
}

QStringList HiddenOutputs(const QString &folder) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry = it.nextFileInfo();
        if (OutputFile::IsTempName(entry.fileName()))
            found << entry.filePath();
    }
    return found;
}

TEST(OutputKill, EveryWriterKilledLeavesOnlyWholeFilesAndTheNextStartCleansUp) {
    // Parent and child enter the same test. The child branches off before the tool checks and
    // never comes back from RunWorker.
    const QString worker = qEnvironmentVariable(kWorkerVariable);
    if (!worker.isEmpty())
        RunWorker(Folders{worker});
    TUNVIRA_REQUIRE_TOOL("ffmpeg");
    TUNVIRA_REQUIRE_TOOL("ffprobe");

    // The fixed seed gives the same three delays on every run of the test.
    QRandomGenerator rng(23);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir dir;
        const Folders f{dir.path()};
        for (const char *folder : {"prog", "config/tunvira", "data", "out", "music", "disc"})
            ASSERT_TRUE(QDir().mkpath(f.Path(folder)));
        QFile::link(QStringLiteral(TUNVIRA_BUILD_DIR "/mp3enc.dll"), f.Path("prog/mp3enc.dll"));
        {
            // The block closes the file, so the settings are on disk before the worker reads them.
            QFile ini(f.Path("config/tunvira/temp.ini"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            // WAV recordings named from the stream title.
            ini.write("[video]\r\npath=" + QFile::encodeName(f.Path("out")) + "\r\n[set]\r\nout_formt=1\r\nout_name=0\r\n"
                      // The paranoid grab mode: reading the image takes a while. Its check
                      // against the database asks a closed local port.
                      "[Format]\r\nmode=3\r\n[AccurateRip]\r\nurl=http://127.0.0.1:9/\r\n");
        }
        ASSERT_TRUE(ToneFixture::WriteToneWav(f.Path("music/long.wav"), 44100, 2, kSourceSeconds));
        ASSERT_TRUE(ToneFixture::MakeTone(f.Path("music/tagme.mp3"), 44100, 2, 120.0));
        // Measured before any edit and compared after the kill, since the edits change tags and
        // must leave the length alone.
        const double tagmeSeconds = Seconds(f.Path("music/tagme.mp3"));
        const CdImage image = CdImage::Make(f.Path("disc"), kTracks);
        ASSERT_EQ(image.cuePath, f.Path("disc/disc.cue"));

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kWorkerVariable, f.root);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TUNVIRA_AUDIO_DEVICE", "null");
        program.setProcessEnvironment(env);
        program.setReadChannel(QProcess::StandardOutput);
        program.start(QCoreApplication::applicationFilePath(),
                      {"--gtest_filter=OutputKill.EveryWriterKilledLeavesOnlyWholeFilesAndTheNextStartCleansUp"});
        ASSERT_TRUE(program.waitForStarted());
        // Ends on "ready", or when no output arrives for 60 seconds or the worker exits; the
        // assertion below catches an exit.
        while (!program.readAll().contains("ready") && program.waitForReadyRead(60000)) {
        }
        ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
        QThread::msleep(rng.bounded(100, 1500));
        // Read before the kill, because QProcess reports 0 once the process has ended.
        const qint64 pid = program.processId();
        program.kill();
        ASSERT_TRUE(program.waitForFinished(10000));

        // Under a final name only whole files.
        QDirIterator it(f.Path("out"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo file = it.nextFileInfo();
            const QString name = file.fileName();
            if (name == "N_long.mp3") {
                EXPECT_NEAR(Seconds(file.filePath()), kSourceSeconds, 0.1) << "a conversion under its name is whole";
            } else if (name.startsWith("Track0")) {
                // "Track03" gives "03", so track 3 and index 2 below. Text that is not a number
                // gives 0, which the assertion stops before it becomes index -1.
                const int track = name.mid(5, 2).toInt();
                ASSERT_GE(track, 1);
                EXPECT_EQ(DecodedPcm(file.filePath()), image.pcm[track - 1]) << name.toStdString();
            } else {
                // The recording lands here too: it was still running at the kill, so it must not
                // have its final name yet.
                ADD_FAILURE() << "a file under a final name while its writer ran: " << name.toStdString();
            }
        }
        EXPECT_NEAR(Seconds(f.Path("music/tagme.mp3")), tagmeSeconds, 0.1) << "the tagged file is whole";

        // The next start; it also tells what an earlier run's end cut short.
        {
            // The note carries the dead worker's process id in its name.
            QFile note(f.Path(QStringLiteral("prog/record/outputs/note-%1.txt").arg(pid)));
            ASSERT_TRUE(note.open(QIODevice::WriteOnly));
            note.write("The conversion of long.wav was stopped when Tunvira ended.\n");
        }
        QStringList notices;
        std::unique_ptr<Tfm_main> next = f.Start(&notices);
        ASSERT_TRUE(next);
        EXPECT_TRUE(QTest::qWaitFor([&] { return notices.join('\n').contains("long.wav was stopped"); }, 5000))
            << notices.join('\n').toStdString();
        EXPECT_TRUE(HiddenOutputs(f.Path("out")).isEmpty()) << HiddenOutputs(f.Path("out")).join(", ").toStdString();
        EXPECT_TRUE(HiddenOutputs(f.Path("music")).isEmpty()) << HiddenOutputs(f.Path("music")).join(", ").toStdString();
        const QString recovered = f.Path("out/" + kStreamTitle + " (cut).wav");
        ASSERT_TRUE(QFileInfo::exists(recovered)) << QDir(f.Path("out")).entryList().join(", ").toStdString();
        QFile wav(recovered);
        ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
        const QByteArray head = wav.read(12);
        // Bytes 4 to 7 of a WAV file hold its size less the first 8 bytes: a file of 1000 bytes
        // must say 992.
        EXPECT_EQ(qFromLittleEndian<quint32>(head.constData() + 4), quint32(wav.size() - 8)) << "sizes repaired";
        EXPECT_GT(DecodedPcm(recovered).size(), 0) << "it plays";
        AudioInformation2 info;
        info.ReadFrom(recovered);
        EXPECT_EQ(info.infoTitle, kStreamTitle);
        // The genre comes from the stream's icy-genre header, so it must have survived the kill
        // along with the audio.
        EXPECT_EQ(info.infoGenreS, "Jazz");
        QTreeWidget *list = next->Radio()->LV_R;
        ASSERT_EQ(list->topLevelItemCount(), 1);
        EXPECT_EQ(list->topLevelItem(0)->text(0), QFileInfo(recovered).fileName());
        EXPECT_EQ(list->topLevelItem(0)->text(3), recovered);
        // The planted note must be gone as well, so a later start does not report it again.
        EXPECT_TRUE(QDir(f.Path("prog/record/outputs")).entryList(QDir::Files).isEmpty())
            << QDir(f.Path("prog/record/outputs")).entryList(QDir::Files).join(", ").toStdString();
    }
}

} // namespace
