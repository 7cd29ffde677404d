// The converter end to end: a generated WAV converted through the pane to each format, with
// the real Options dialog as live settings, checked with ffprobe and the tag reader.
#include "convert/ConvertPane.h"
#include "convert/Converter.h"
#include "core/AppContext.h"
#include "core/OutputFile.h"
#include "engines/suite/AudioFile2.h"
#include "engines/suite/AudioInformation2.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_setting.h"
#include "support/ToneFixture.h"
#include "support/RequireTool.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Fixture that wires a real ConvertPane to a temporary settings store, the Options dialog and a
// visible window, all inside one temporary folder. The pane's callbacks are replaced by lambdas
// that record folders opened, notices and questions, so a test reads those lists instead of
// meeting a dialog. A test writes a source at row.path, calls Convert with a format index (0 mp3,
// 1 wav, 2 wma, 3 ogg) and then checks the output folder, the recorded lists and context.state.
class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        TUNVIRA_REQUIRE_TOOL("ffprobe");
        store = std::make_unique<SettingsStore>(dir.filePath("temp.ini"));
        context.settings = store.get();
        outFolder = dir.filePath("out");
        // The output path is in the store before the dialog and the pane are built, so neither
        // starts without it. The folder itself is not created here.
        store->WriteString("video", "path", outFolder);
        surface.resize(588, 442);
        // Qt reports a child widget as visible only when its ancestors are shown too, so the
        // isVisible() checks on the panel need this window on screen.
        surface.show();
        dialog = std::make_unique<Tfm_setting>(context); // cb_auto starts ticked
        pane = std::make_unique<ConvertPane>(&surface, context, reader, writer);
        pane->OpenFolder = [this](const QString &f) { opened << f; };
        pane->Notify = [this](const QString &m) { notices << m; };
        // Records the question and returns the preset answer at once, so no test blocks on a modal
        // box.
        pane->Ask = [this](const QString &q) {
            asked << q;
            return answer;
        };
        // Takes the place of the player: counts the request and clears PlayerActive, the flag a
        // test sets by hand to pretend a track is playing.
        context.commands.StopPlayback = [this] {
            ++stops;
            context.state.PlayerActive = false;
        };
        row = {"A Title", "An Artist", "An Album", "Rock", dir.filePath("song.wav")};
    }

    bool MakeSource(double seconds) {
        return ToneFixture::WriteToneWav(row.path, 44100, 2, seconds);
    }

    // Runs one conversion command until nothing runs any more; false when a started
    // conversion did not finish in time.
    bool Convert(int format) {
        // The spy exists before the command starts, so it cannot miss a signal. If Converting is
        // already false when ConvertTo returns, as after a declined question, there is nothing to
        // wait for and the result is true. True therefore means "nothing is running", not "a file
        // was written"; callers check the output themselves.
        QSignalSpy finished(pane.get(), &ConvertPane::ConversionFinished);
        pane->ConvertTo(format, row);
        return !context.state.Converting || finished.wait(60000);
    }

    // The base name is fixed, so this fits sources called "song" with whatever extension, and only
    // the first output of that name, not a numbered one.
    QString Output(const char *extension) const {
        return outFolder + "/N_song" + extension;
    }

    // Reads the tags back from disk into a fresh object and compares them with the row, which is
    // where the expected values come from, whatever the source file holds.
    void ExpectTags(const QString &path) {
        AudioInformation2 info;
        info.ReadFrom(path);
        EXPECT_EQ(info.infoTitle, row.title) << path.toStdString();
        EXPECT_EQ(info.infoArtist, row.artist) << path.toStdString();
        EXPECT_EQ(info.infoAlbum, row.album) << path.toStdString();
        EXPECT_EQ(info.infoGenreS, row.genre) << path.toStdString();
    }

    // Members are destroyed in reverse order, so the pane goes before the reader, writer, dialog,
    // window, context and store it was given, and the temporary folder goes last. Keep new members
    // in an order that preserves this.
    QTemporaryDir dir;
    QString outFolder;
    std::unique_ptr<SettingsStore> store;
    AppContext context;
    QWidget surface;
    std::unique_ptr<Tfm_setting> dialog;
    AudioFile2 reader, writer;
    std::unique_ptr<ConvertPane> pane;
    ConvertRow row;
    QStringList opened, notices, asked;
    bool answer = true;
    int stops = 0;
};

TEST_F(ConverterTest, EachFormatLandsAsNPrefixedTaggedFile) {
    ASSERT_TRUE(MakeSource(4.0));
    const char *extensions[] = {".mp3", ".wav", ".wma", ".ogg"};
    for (int format = 0; format < 4; ++format) {
        // Cleared for each format so that the check below sees one folder per conversion; notices
        // are left to pile up and must still be empty after all four.
        opened.clear();
        ASSERT_TRUE(Convert(format)) << extensions[format];
        const QString out = Output(extensions[format]);
        ASSERT_TRUE(QFileInfo::exists(out)) << out.toStdString();
        double seconds = 0;
        QString log;
        ASSERT_TRUE(ToneFixture::Probe(out, nullptr, nullptr, &seconds, &log)) << log.toStdString();
        // The tolerance leaves room for the padding that lossy encoders add at the ends.
        EXPECT_NEAR(seconds, 4.0, 0.3) << extensions[format];
        ExpectTags(out);
        EXPECT_EQ(opened, QStringList{outFolder + "/"}) << "cb_auto is ticked";
        EXPECT_FALSE(pane->Panel_convert->isVisible());
        EXPECT_FALSE(context.state.Converting);
    }
    EXPECT_TRUE(notices.isEmpty()) << notices.join("; ").toStdString();
    EXPECT_EQ(context.state.RecordingFolder, outFolder + "/");
}

// The library takes FLAC, M4A and Opus files; each converts like any other source.
TEST_F(ConverterTest, FlacM4aAndOpusSourcesConvertToMp3) {
    ASSERT_TRUE(MakeSource(2.0));
    const QString wav = row.path;
    for (const char *source : {"song.flac", "song.m4a", "song.opus"}) {
        row.path = dir.filePath(source);
        QString log;
        ASSERT_TRUE(ToneFixture::EncodeWithFfmpeg(wav, row.path, {}, &log)) << log.toStdString();
        // All three sources map to N_song.mp3. Without the removal the second run would be written
        // as "N_song (2).mp3" and the probe would look at the first result again.
        QFile::remove(Output(".mp3"));
        ASSERT_TRUE(Convert(0)) << source;
        double seconds = 0;
        ASSERT_TRUE(ToneFixture::Probe(Output(".mp3"), nullptr, nullptr, &seconds, &log)) << log.toStdString();
        EXPECT_NEAR(seconds, 2.0, 0.2) << source;
        ExpectTags(Output(".mp3"));
    }
    EXPECT_TRUE(notices.isEmpty()) << notices.join("; ").toStdString();
}

TEST_F(ConverterTest, WindowStaysUsableWhileConverting) {
    ASSERT_TRUE(MakeSource(8.0));
    // The -1 stays if ConversionFinished never arrives, which fails the comparison with 7 at the
    // end.
    int ticks = 0, ticksBeforeEnd = -1;
    QTimer other; // stands for the rest of the window's work
    // A zero interval fires on each pass of the event loop, so the tick count shows how often
    // control came back to the loop. Eight blocks have seven gaps between them, hence the minimum
    // of 7.
    other.setInterval(0);
    QObject::connect(&other, &QTimer::timeout, [&] { ++ticks; });
    other.start();
    bool sawRunningState = false;
    QObject::connect(&pane->Engine(), &Converter::Progress, [&](int percent) {
        // The checks run once, at the first progress value strictly between 0 and 100, when the
        // conversion is surely under way.
        if (percent > 0 && percent < 100 && !sawRunningState) {
            sawRunningState = true;
            EXPECT_TRUE(pane->Panel_convert->isVisible());
            EXPECT_FALSE(pane->mi_to_wav->isEnabled());
            EXPECT_EQ(pane->lab_convert_name->text(), Output(".mp3") + "  ");
            // A second command while one runs is refused and changes nothing.
            pane->ConvertTo(1, row);
            EXPECT_EQ(context.state.OutputExtension, ".mp3");
        }
    });
    QObject::connect(pane.get(), &ConvertPane::ConversionFinished, [&] { ticksBeforeEnd = ticks; });
    ASSERT_TRUE(Convert(0));
    EXPECT_TRUE(sawRunningState);
    EXPECT_GE(ticksBeforeEnd, 7) << "the event loop ran between the eight blocks";
    EXPECT_TRUE(pane->mi_to_wav->isEnabled());
    EXPECT_EQ(pane->pb->value(), 0);
}

// While it runs the output is only a hidden file; Stop keeps the part written, tagged under
// its name, and says it is incomplete and how much it holds.
TEST_F(ConverterTest, StopHalfWayLeavesAShorterTaggedFileAndSaysSo) {
    ASSERT_TRUE(MakeSource(10.0));
    dialog->cb_auto->click(); // unticked: no folder opened
    bool clicked = false;
    QStringList whileRunning;
    QObject::connect(&pane->Engine(), &Converter::Progress, [&](int percent) {
        // Stops at the first report from 30 percent on. Of a 10 second source that is about 3
        // seconds of audio, well inside the 1.5 to 7.0 accepted below.
        if (!clicked && percent >= 30 && percent < 100) {
            clicked = true;
            // Listed before the click, while the output still has its temporary name. QDir::Hidden
            // is needed because names starting with a dot are otherwise left out.
            whileRunning = QDir(outFolder).entryList(QDir::Files | QDir::Hidden);
            QTest::mouseClick(pane->btn_convert_stop, Qt::LeftButton);
        }
    });
    ASSERT_TRUE(Convert(3));
    ASSERT_TRUE(clicked);
    ASSERT_EQ(whileRunning.size(), 1);
    EXPECT_TRUE(whileRunning[0].startsWith(".")) << whileRunning[0].toStdString();
    double seconds = 0;
    ASSERT_TRUE(ToneFixture::Probe(Output(".ogg"), nullptr, nullptr, &seconds));
    EXPECT_GT(seconds, 1.5);
    EXPECT_LT(seconds, 7.0);
    ExpectTags(Output(".ogg"));
    // Exact equality, hidden files included, shows that the temporary name is gone as well as that
    // the final one is there.
    EXPECT_EQ(QDir(outFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"N_song.ogg"});
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains("incomplete")) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(QString("of the 0:10 of the source"))) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(QDir::toNativeSeparators(Output(".ogg")))) << notices[0].toStdString();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(context.state.Converting);
}

// The program ends during a conversion (a second start, the close): the part is not left
// looking like a finished file; the next start says what was stopped.
TEST_F(ConverterTest, ExitDuringAConversionLeavesNoPartAndTellsTheNextStart) {
    ASSERT_TRUE(MakeSource(10.0));
    // The journal is set on the class rather than on an object, so it is pointed into the test's
    // folder first and reset as soon as the notes are taken.
    OutputFile::SetJournalFolder(dir.filePath("journal"));
    QObject::connect(&pane->Engine(), &Converter::Progress, [&](int percent) {
        // Testing Converting keeps a later progress report from asking for the exit stop again
        // once the conversion has ended.
        if (percent >= 30 && percent < 100 && context.state.Converting)
            pane->StopForExit();
    });
    ASSERT_TRUE(Convert(0));
    const QStringList notes = OutputFile::TakeNotes();
    OutputFile::SetJournalFolder(QString());
    EXPECT_TRUE(QDir(outFolder).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(outFolder).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].contains(QDir::toNativeSeparators(row.path))) << notes[0].toStdString();
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_FALSE(context.state.Converting);
}

TEST_F(ConverterTest, PlayingTrackIsStoppedOnlyWhenTheUserAgrees) {
    ASSERT_TRUE(MakeSource(1.0));
    context.state.PlayerActive = true;
    answer = false;
    // Convert returns true here because the refusal leaves Converting false; the missing file is
    // what shows that nothing ran.
    ASSERT_TRUE(Convert(1));
    EXPECT_EQ(asked, QStringList{"Stop playing"});
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(context.state.PlayerActive);
    EXPECT_FALSE(QFileInfo::exists(Output(".wav")));

    answer = true;
    ASSERT_TRUE(Convert(1));
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(QFileInfo::exists(Output(".wav")));
}

TEST_F(ConverterTest, RefusesWhatWouldLoseDataWithAMessage) {
    ASSERT_TRUE(QDir().mkpath(outFolder));
    // The source is a link to the very file the output name points at: the output goes
    // beside it and the source stays whole.
    const QString target = Output(".wav");
    ASSERT_TRUE(ToneFixture::WriteToneWav(target, 44100, 2, 1.0));
    // The lambda closes the file before the conversion starts and leaves a constant copy to
    // compare with afterwards.
    const QByteArray original = [&] {
        QFile f(target);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_TRUE(QFile::link(target, row.path));
    ASSERT_TRUE(Convert(1));
    EXPECT_TRUE(notices.isEmpty()) << notices.join("; ").toStdString();
    EXPECT_TRUE(ToneFixture::Probe(outFolder + "/N_song (2).wav"));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), original);

    // A source that is no audio file: a message, and no empty output left behind.
    notices.clear();
    opened.clear();
    // The name promises a WAV but the content is 3000 letters with no header, so the failure has
    // to come from reading the content.
    row.path = dir.filePath("broken.wav");
    QFile broken(row.path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(3000, 'x'));
    broken.close();
    ASSERT_TRUE(Convert(0));
    EXPECT_EQ(notices.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(outFolder + "/N_broken.mp3"));
    EXPECT_FALSE(context.state.Converting);
    EXPECT_FALSE(pane->Panel_convert->isVisible());
    EXPECT_TRUE(pane->mi_to_mp3->isEnabled());
    EXPECT_TRUE(opened.isEmpty());
}

// Sources of the same name from different folders, and a second run of one source: every
// output gets a name of its own and no earlier output changes.
TEST_F(ConverterTest, OutputNeverReplacesAnExistingFile) {
    // The third entry repeats the first, which is why the loop below creates only two files. The
    // differing lengths tell the sources apart: the output numbered (2) must last 2 seconds, not
    // 1.
    const QString sources[] = {dir.filePath("a/01 Intro.wav"), dir.filePath("b/01 Intro.wav"),
                               dir.filePath("a/01 Intro.wav")};
    const double seconds[] = {1.0, 2.0, 1.0};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(sources[i]).path()));
        ASSERT_TRUE(ToneFixture::WriteToneWav(sources[i], 44100, 2, seconds[i]));
    }
    const QString outputs[] = {outFolder + "/N_01 Intro.ogg", outFolder + "/N_01 Intro (2).ogg",
                               outFolder + "/N_01 Intro (3).ogg"};
    QByteArray first;
    for (int i = 0; i < 3; ++i) {
        row.path = sources[i];
        ASSERT_TRUE(Convert(3));
        double length = 0;
        ASSERT_TRUE(ToneFixture::Probe(outputs[i], nullptr, nullptr, &length)) << i;
        EXPECT_NEAR(length, seconds[i], 0.3) << i;
        ExpectTags(outputs[i]);
        // Keeps the bytes of the first output before the two later runs, so that any overwrite
        // shows in the final comparison.
        if (i == 0) {
            QFile f(outputs[0]);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            first = f.readAll();
        }
    }
    QFile f(outputs[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), first);
    EXPECT_EQ(QDir(outFolder).entryList(QDir::Files).size(), 3);
    EXPECT_TRUE(notices.isEmpty()) << notices.join("; ").toStdString();
}

// An output folder with little room: a tmpfs of 128 KiB where mounting is allowed, else a
// file size limit on this process (writes past it fail as they would on a full disk).
class FullDisk {
public:
    // Only root tries the mount, and a mount that is refused falls through to the limit. The limit
    // counts per file and covers the whole process, so large files must be written before this
    // object exists. SIGXFSZ is ignored before the limit drops, because its default action ends
    // the process; ignored, the write fails with EFBIG instead.
    explicit FullDisk(const QString &folder) : m_folder(folder) {
        QDir().mkpath(folder);
        if (::geteuid() == 0 &&
            ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=128k") == 0) {
            m_mounted = true;
            m_reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
            return;
        }
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_saved;
        // Only the soft limit is lowered. The hard one stays, so the destructor can raise it again
        // without privileges.
        small.rlim_cur = 128 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &small);
        m_reason = QString::fromLocal8Bit(std::strerror(EFBIG));
    }
    // Undoes whichever of the two was set up. MNT_DETACH unmounts even if a file in the folder is
    // still open, and the size limit is lifted before the old signal handler returns, so no write
    // can meet the limit with the default action in force.
    ~FullDisk() {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
        else {
            ::setrlimit(RLIMIT_FSIZE, &m_saved);
            std::signal(SIGXFSZ, m_oldHandler);
        }
    }
    // The system's words for the failure a write meets.
    const QString &Reason() const { return m_reason; }

private:
    QString m_folder, m_reason;
    bool m_mounted = false;
    rlimit m_saved {};
    void (*m_oldHandler)(int) = SIG_DFL;
};

TEST_F(ConverterTest, FullDiskIsReportedWithTheSystemsReasonAndLeavesNothing) {
    // Written before FullDisk, whose limit would cut it short. Even at one byte a sample it holds
    // 60 * 44100 * 2 = 5,292,000 bytes against 131,072 of room.
    ASSERT_TRUE(MakeSource(60.0)); // larger than the room in every format
    const char *extensions[] = {".mp3", ".wav", ".wma", ".ogg"};
    // Destroyed when the test body ends, before the fixture removes the temporary folder that
    // contains the mount point.
    FullDisk disk(outFolder);
    for (int format = 0; format < 4; ++format) {
        notices.clear();
        opened.clear();
        ASSERT_TRUE(Convert(format)) << extensions[format];
        ASSERT_EQ(notices.size(), 1) << extensions[format];
        // Both sides take the text from the system, so the check does not depend on the language
        // of the messages.
        EXPECT_TRUE(notices[0].contains(disk.Reason())) << notices[0].toStdString();
        EXPECT_TRUE(QDir(outFolder).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << extensions[format] << ": " << QDir(outFolder).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString();
        EXPECT_TRUE(opened.isEmpty()) << extensions[format];
        EXPECT_FALSE(context.state.Converting);
        EXPECT_FALSE(pane->Panel_convert->isVisible());
    }
}

// Needs no fixture: the path is worked out from strings and none of these files exist.
TEST(ConverterOutputPath, ReplacesOrAppendsTheExtension) {
    struct Case {
        const char *source, *extension, *expected;
    };
    // Only the last suffix is replaced, so a.b.c.ogg keeps a.b.c. A dot in a folder name does not
    // count, and a leading dot belongs to the name, so .hidden gains .wav rather than losing its
    // whole name.
    const Case cases[] = {
        {"/music/song.wav", ".mp3", "/out/N_song.mp3"},
        {"/music/song", ".mp3", "/out/N_song.mp3"},
        {"/music/a.b.c.ogg", ".wma", "/out/N_a.b.c.wma"},
        {"/music.d/song", ".ogg", "/out/N_song.ogg"},
        {"/music/.hidden", ".wav", "/out/N_.hidden.wav"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Converter::OutputPath("/out/", c.source, c.extension), c.expected) << c.source;
}

} // namespace
