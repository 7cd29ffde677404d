// The CD list and ripping end to end on a generated disc image, with the real Options dialog as
// live settings; outputs checked bit for bit (WAV), with ffprobe and with the tag reader.
#include "convert/CdRipper.h"
#include "core/AppContext.h"
#include "core/OutputFile.h"
#include "engines/mixer/DeviceMixer.h"
#include "engines/mixer/SpscQueue.h"
#include "engines/suite/AudioCDGrabber2.h"
#include "engines/suite/AudioFile2.h"
#include "engines/suite/AudioInformation2.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_setting.h"
#include "support/CdImage.h"
#include "support/DecodedPcm.h"
#include "support/IcyServer.h"
#include "support/SmallDisk.h"
#include "support/ToneFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

namespace {

class CdRipperTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<SettingsStore>(dir.filePath("temp.ini"));
        context.settings = store.get();
        outFolder = dir.filePath("out");
        store->WriteString("video", "path", outFolder);
        dialog = std::make_unique<Tfm_setting>(context);
        dialog->cb_auto->setChecked(false);
        QDir().mkpath(dir.filePath("disc"));
        image = CdImage::Make(dir.filePath("disc"));
        grabber.InitializeGrabber();
        grabber.OpenImage(image.cuePath);
        ripper = std::make_unique<CdRipper>(grabber, context);
        ripper->Notify = [this](const QString &m) { notices << m; };
        ripper->RefreshTrackList();
    }
    bool Rip(int format) {
        QSignalSpy finished(ripper.get(), &CdRipper::RipFinished);
        ripper->RipCheckedTracks(format);
        return finished.wait(120000);
    }
    QString Out(int track, const char *ext) const {
        return QStringLiteral("%1/Track%2%3").arg(outFolder).arg(track, 2, 10, QChar('0')).arg(ext);
    }

    QTemporaryDir dir;
    QString outFolder;
    AppContext context;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<Tfm_setting> dialog;
    CdImage image;
    AudioCDGrabber2 grabber;
    std::unique_ptr<CdRipper> ripper;
    QStringList notices;
};

TEST_F(CdRipperTest, ListsTheDisc) {
    ASSERT_EQ(ripper->Rows().size(), 3);
    const char *times[] = {"0:02:01", "0:03:08", "0:02:37"}; // 151, 233, 187 sectors
    for (int i = 0; i < 3; ++i) {
        const CdRow &row = ripper->Rows()[i];
        EXPECT_EQ(row.caption, QStringLiteral("0%1").arg(i + 1));
        EXPECT_EQ(row.fileName, QStringLiteral("Track0%1").arg(i + 1));
        EXPECT_EQ(row.artist, "Unknown Artist");
        EXPECT_EQ(row.album, "Unknown Album");
        EXPECT_EQ(row.time, times[i]);
        EXPECT_EQ(row.status, " OK ");
        EXPECT_TRUE(row.checked);
    }
    EXPECT_TRUE(notices.isEmpty());
    // The box says which file is missing.
    QFile::remove(image.binPath);
    ripper->RefreshTrackList();
    EXPECT_TRUE(ripper->Rows().isEmpty());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith("No disc\n") && notices[0].contains("\"disc.bin\"")) << notices[0].toStdString();
}

// The disc's own CD-Text names the rows before any lookup; a track without it keeps the
// generic name, and the disc's performer stands in for a track without one.
TEST(CdRipperCdText, TheDiscsOwnTitlesComeFirst) {
    QTemporaryDir dir;
    QVector<CdImageTrack> tracks = CdImage::DefaultTracks();
    tracks[0].title = "Überture";
    tracks[0].performer = "Solo Voice";
    tracks[2].title = "a/b: c?";
    const CdImage image = CdImage::Make(dir.path(), tracks, "Live at Home", "The Band");
    AudioCDGrabber2 grabber;
    grabber.InitializeGrabber();
    grabber.OpenImage(image.cuePath);
    AppContext context;
    CdRipper ripper(grabber, context);
    ripper.RefreshTrackList();
    ASSERT_EQ(ripper.Rows().size(), 3);
    const QStringList titles = {"Überture", "Track02", "a/b: c?"};
    const QStringList artists = {"Solo Voice", "The Band", "The Band"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ripper.Rows()[i].fileName, titles[i]);
        EXPECT_EQ(ripper.Rows()[i].artist, artists[i]);
        EXPECT_EQ(ripper.Rows()[i].album, "Live at Home");
    }
    EXPECT_EQ(CdRipper::CleanPathPart(ripper.Info()[2].title, "Track03"), "ab c");
}

TEST_F(CdRipperTest, RipsTickedTracksBitExactToWavAndNeverOverwrites) {
    ripper->SetChecked(1, false);
    ASSERT_TRUE(Rip(1));
    EXPECT_EQ(DecodedPcm(Out(1, ".wav")), image.pcm[0]);
    EXPECT_FALSE(QFileInfo::exists(Out(2, ".wav")));
    EXPECT_EQ(DecodedPcm(Out(3, ".wav")), image.pcm[2]);
    EXPECT_EQ(ripper->Rows()[0].status, "Finsh");
    EXPECT_EQ(ripper->Rows()[1].status, " OK ");
    EXPECT_FALSE(context.state.Ripping);
    AudioInformation2 info;
    info.ReadFrom(Out(3, ".wav"));
    EXPECT_EQ(info.infoTitle, "Track03");
    EXPECT_EQ(info.infoArtist, "Unknown Artist");

    // A second rip of the same disc keeps the first files and gets names of its own.
    const QByteArray first = DecodedPcm(Out(1, ".wav"));
    ASSERT_TRUE(Rip(1));
    EXPECT_EQ(DecodedPcm(outFolder + "/Track01 (2).wav"), image.pcm[0]);
    EXPECT_EQ(DecodedPcm(Out(1, ".wav")), first);
}

TEST_F(CdRipperTest, RipsToTheEncodedFormatsWithTags) {
    if (!ToneFixture::ToolAvailable("ffprobe"))
        GTEST_FAIL() << "ffprobe is needed";
    struct Case {
        int format;
        const char *ext;
    } cases[] = {{0, ".mp3"}, {3, ".ogg"}, {2, ".wma"}};
    dialog->cb_name->setCurrentIndex(1); // <Artist>: the sub-folder is created
    outFolder += "/Unknown Artist";
    ripper->SetChecked(0, false);
    ripper->SetChecked(2, false);
    for (const Case &c : cases) {
        ASSERT_TRUE(Rip(c.format)) << c.ext;
        const QString path = Out(2, c.ext);
        double seconds = 0;
        int rate = 0;
        ASSERT_TRUE(ToneFixture::Probe(path, &rate, nullptr, &seconds)) << path.toStdString();
        EXPECT_NEAR(seconds, 233.0 / 75.0, 2048.0 / 44100.0) << c.ext; // within one codec frame
        AudioInformation2 info;
        info.ReadFrom(path);
        EXPECT_EQ(info.infoTitle, "Track02") << c.ext;
        EXPECT_EQ(info.infoAlbum, "Unknown Album") << c.ext;
    }
}

TEST_F(CdRipperTest, StopDuringTheSecondTrack) {
    image = CdImage::Make(dir.filePath("disc"), {{151, 440.0}, {75 * 240, 661.0}, {187, 997.0}});
    ripper->RefreshTrackList();
    store->WriteInteger("Format", "mode", 3);
    ripper->RipCheckedTracks(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ripper->CurrentRipTrack() == 2 && ripper->RowProgress(1) > 0; },
                                60000));
    ripper->EndRipping();
    // The first track, read whole, may still be encoding; the rip ends with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !context.state.Ripping; }, 60000));
    EXPECT_FALSE(grabber.IsGrabbing());
    EXPECT_EQ(DecodedPcm(Out(1, ".wav")), image.pcm[0]);
    const QByteArray cut = DecodedPcm(Out(2, ".wav"));
    EXPECT_GT(cut.size(), 0);
    EXPECT_LT(cut.size(), image.pcm[1].size());
    EXPECT_FALSE(QFileInfo::exists(Out(3, ".wav")));
    // The row says the file is a part, and how much it holds.
    const qint64 heldSeconds = cut.size() / (44100 * 4);
    EXPECT_EQ(ripper->Rows()[1].status,
              QStringLiteral("Stopped %1:%2").arg(heldSeconds / 60).arg(heldSeconds % 60, 2, 10, QChar('0')));
    EXPECT_EQ(ripper->Rows()[2].status, " OK ");
    AudioInformation2 info;
    info.ReadFrom(Out(2, ".wav"));
    EXPECT_EQ(info.infoTitle, "Track02");
    EXPECT_EQ(QDir(outFolder).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// The program ends during a track: the tracks read whole are finished, the part of the one
// being read is removed (a later rip makes it whole, under its own name), and the next start
// is told.
TEST_F(CdRipperTest, ExitDuringATrackLeavesNoPartAndTellsTheNextStart) {
    image = CdImage::Make(dir.filePath("disc"), {{151, 440.0}, {75 * 240, 661.0}, {187, 997.0}});
    ripper->RefreshTrackList();
    grabber.SetGrabMode(3);
    OutputFile::SetJournalFolder(dir.filePath("journal"));
    ripper->RipCheckedTracks(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ripper->CurrentRipTrack() == 2 && ripper->RowProgress(1) > 0; },
                                60000));
    ripper->EndRippingForExit();
    const QStringList notes = OutputFile::TakeNotes();
    OutputFile::SetJournalFolder(QString());
    EXPECT_EQ(QDir(outFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"Track01.wav"});
    EXPECT_EQ(DecodedPcm(Out(1, ".wav")), image.pcm[0]);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].contains("Track02")) << notes[0].toStdString();

    ripper->SetChecked(0, false);
    ripper->SetChecked(2, false);
    grabber.SetGrabMode(0);
    ASSERT_TRUE(Rip(1));
    EXPECT_EQ(DecodedPcm(Out(2, ".wav")), image.pcm[1]) << "no \" (2)\" beside a leftover";
}

// A disk that fills during a rip: the failed track leaves nothing, under any name.
TEST_F(CdRipperTest, FullDiskLeavesNoFileAndSaysWhy) {
    image = CdImage::Make(dir.filePath("disc"), {{75 * 12, 440.0}, {75 * 12, 661.0}});
    ripper->RefreshTrackList();
    SmallDisk disk(1);
    outFolder = disk.Path();
    store->WriteString("video", "path", outFolder);
    if (!disk.IsTmpfs())
        disk.Fill(); // no room to grow any file
    ripper->RipCheckedTracks(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.isEmpty(); }, 60000));
    ripper->EndRipping();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !context.state.Ripping; }, 60000));
    disk.Free();
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_TRUE(notices[0].contains(disk.Reason())) << notices[0].toStdString();
    EXPECT_EQ(ripper->Rows()[0].status, "Failed");
    QStringList left = QDir(outFolder).entryList(QDir::Files | QDir::Hidden);
    left.removeAll(".filler");
    left.removeIf([](const QString &n) { return n.startsWith(".inode"); });
    EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
}

// Reading stays one track at a time, but a track read whole is encoded while the next is read.
TEST_F(CdRipperTest, EncodesWhileTheNextTrackIsRead) {
    if (ripper->MaxEncoders() < 2)
        GTEST_SKIP() << "one core: nothing to overlap";
    image = CdImage::Make(dir.filePath("disc"), {{75 * 20, 440.0}, {75 * 20, 661.0}, {75 * 20, 997.0}});
    ripper->RefreshTrackList();
    // The ripper starts the next track in its own handler of the end of a read, before the
    // test's: the drive must have moved on while the track just read is still being written
    // (its file is reported written only later, by its encoder). How much the encodings then
    // overlap in time depends on the machine; bench/rip.sh measures it.
    QStringList events;
    QObject::connect(&grabber, &AudioCDGrabber2::OnTrackRead, [&](int job) {
        events << QStringLiteral("r%1:%2").arg(job).arg(grabber.RunningJobs());
    });
    QObject::connect(&grabber, &AudioCDGrabber2::OnTrackWritten, [&](int job) { events << QStringLiteral("w%1").arg(job); });
    ASSERT_TRUE(Rip(0));
    ASSERT_EQ(events.filter(QRegularExpression("^w")).size(), 3);
    // Reads 1 and 2 each left two jobs running: the one still encoding and the next one reading.
    EXPECT_TRUE(events.contains("r1:2") && events.contains("r2:2")) << events.join(' ').toStdString();
    EXPECT_LT(events.indexOf("r1:2"), events.indexOf("w1")) << events.join(' ').toStdString();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ripper->Rows()[i].status, "Finsh");
        AudioFile2 mp3;
        mp3.OpenForReading(Out(i + 1, ".mp3"), 0, 1);
        EXPECT_NEAR(mp3.GetDurationMs(), 20000, 60) << i;
    }
    EXPECT_EQ(ripper->Progress(), 100);
}

// Secure chosen in the Options applies to the next rip, which is checked against the database
// entry of the disc: matching tracks show their confidence, a wrong checksum and a missing entry
// say so. The entry is fetched through the system's proxy (here a stub server), not with the
// FreeDB page's proxy and timeout, and the database's address needs no trailing slash.
TEST_F(CdRipperTest, SecureRipsAreCheckedAgainstTheDatabase) {
    dialog->show();
    dialog->rb_secure->click();
    dialog->edt_proxy->setText("127.0.0.1:1");
    dialog->edt_timeout->setText("1");
    dialog->btn_ok->click();
    store->WriteString("AccurateRip", "url", "http://ar.example.invalid/accuraterip");
    const QByteArray oldProxy = qgetenv("http_proxy");
    const auto restore = qScopeGuard([&] {
        if (oldProxy.isEmpty())
            qunsetenv("http_proxy");
        else
            qputenv("http_proxy", oldProxy);
    });
    const AccurateRip::DiscToc toc = grabber.AccurateRipToc();
    const AccurateRip::DiscIds ids = AccurateRip::ComputeDiscIds(toc);
    QByteArray entry;
    QDataStream out(&entry, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint8(3) << ids.id1 << ids.id2 << ids.cddbId;
    for (int i = 0; i < 3; ++i) {
        const AccurateRip::Checksums sums = AccurateRip::ComputeChecksums(image.pcm[i], i == 0, i == 2);
        out << quint8(7 + i) << (i == 1 ? sums.v2 + 1 : i == 0 ? sums.v1 : sums.v2) << quint32(0);
    }
    struct Case {
        QByteArray status, body;
        QStringList expected;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK", entry, {"Accurate (confidence 7)", "Not accurate", "Accurate (confidence 9)"}},
        {"HTTP/1.1 404 Not Found", "no such entry", QStringList(3, "Not in database")},
    };
    for (const Case &c : cases) {
        IcyServer::Config config;
        config.statusLine = c.status;
        config.headerLines = {"Content-Type: application/octet-stream"};
        config.rawBody = c.body;
        config.loop = false;
        IcyServer server(config);
        qputenv("http_proxy", "http://127.0.0.1:" + QByteArray::number(server.Port()));
        QDir(outFolder).removeRecursively();
        ASSERT_TRUE(Rip(1));
        QStringList statuses;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            statuses.clear();
            for (const CdRow &row : ripper->Rows())
                statuses << row.status;
            return statuses == c.expected;
        }, 20000)) << statuses.join('|').toStdString();
        EXPECT_TRUE(server.LastRequest().startsWith(
            "GET " + AccurateRip::EntryUrl(ids, "http://ar.example.invalid/accuraterip/") + " HTTP/"))
            << server.LastRequest().toStdString();
    }
}

TEST(CdRipperNames, CleaningKeepsNamesInsideTheFolder) {
    EXPECT_EQ(CdRipper::SanitizeFileName("a/b: c?"), "ab c");
    EXPECT_EQ(CdRipper::SanitizeFileName("plain name"), "plain name");
    EXPECT_EQ(CdRipper::SanitizeFileName("*?|:\"/\\<>"), "");
    struct Case {
        QString in, out;
    } cases[] = {{"../x", "x"},       {"a/b:c?", "abc"},  {"*?|:\"/\\<>", "Track01"},
                 {"..", "Track01"},     {".", "Track01"},   {"tab\there\x01", "tabhere"},
                 {"name. ", "name"},    {QString(300, 'x'), QString(200, 'x')}};
    for (const Case &c : cases)
        EXPECT_EQ(CdRipper::CleanPathPart(c.in, "Track01"), c.out) << c.in.toStdString();
}

} // namespace

namespace {

TEST_F(CdRipperTest, PlaysEachTrackBitExactOnTheNullDevice) {
    QByteArray fed;
    QObject::connect(ripper.get(), &CdRipper::CdBlockFed, [&](const AudioBlock &b) { fed += b; });
    QStringList times;
    context.commands.SetTimeDisplay = [&](const QString &t) { times << t; };
    for (int i = 0; i < 3; ++i) {
        fed.clear();
        ripper->PlayCdTrack(i);
        EXPECT_EQ(ripper->Rows()[i].status, "Play");
        // The end-of-play event moves on to the next row; the last one repeats.
        const int next = std::min(i + 1, 2);
        const auto movedOn = [&] {
            return ripper->CurrentCdTrack() == next && fed.size() > image.pcm[i].size() - (i < 2 ? 1 : 0);
        };
        ASSERT_TRUE(QTest::qWaitFor(movedOn, 60000)) << i;
        EXPECT_EQ(fed.left(image.pcm[i].size()), image.pcm[i]) << "track " << i + 1;
        EXPECT_TRUE(context.state.CdPlaying);
        ripper->StopCd();
        EXPECT_FALSE(context.state.CdPlaying);
    }
    EXPECT_EQ(times.last(), "00:00:00");
    EXPECT_TRUE(times.contains("00:00:01"));

    // Seek to the middle of track 2: the blocks continue from the sector chosen.
    ripper->PlayCdTrack(1);
    fed.clear();
    ripper->SeekCdTrack(80); // half the bar
    EXPECT_EQ(ripper->CdPosition() - 20, 116); // 233 * 0.5 rounded to even, plus two blocks
    EXPECT_EQ(fed.left(20 * 2352), image.pcm[1].mid(116 * 2352, 20 * 2352));
    ripper->StopCd();
    EXPECT_EQ(ripper->Rows()[1].status, "Stop");

    // One reader per drive: no playback while ripping.
    context.state.Ripping = true;
    notices.clear();
    ripper->PlayCdTrack(0);
    context.state.Ripping = false;
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith("Error during start playing the track!  "));
    EXPECT_FALSE(context.state.CdPlaying);
}

// What the mixer plays, back as 16-bit stereo PCM.
class TapRecorder {
public:
    TapRecorder() {
        auto ring = m_ring;
        m_id = DeviceMixer::Instance().AddTap([ring](const float *f, int n) { ring->Write(f, size_t(n) * 2); });
    }
    ~TapRecorder() { DeviceMixer::Instance().RemoveTap(m_id); }
    QByteArray Take() {
        std::vector<float> buf(1 << 16);
        QByteArray out;
        while (size_t n = m_ring->Read(buf.data(), buf.size()))
            for (size_t i = 0; i < n; ++i) {
                const auto v = qint16(std::clamp(std::lrint(buf[i] * 32768.0), -32768L, 32767L));
                const qint16 le = qToLittleEndian(v);
                out.append(reinterpret_cast<const char *>(&le), 2);
            }
        return out;
    }

private:
    std::shared_ptr<SpscRing<float>> m_ring = std::make_shared<SpscRing<float>>(1 << 23);
    int m_id = 0;
};

// Where each whole play of `pcm` starts in `heard`; a play broken by silence is not whole and
// is reported as the position where it broke, negated.
QVector<qsizetype> Plays(const QByteArray &heard, const QByteArray &pcm) {
    QVector<qsizetype> plays;
    const QByteArray head = pcm.left(64);
    for (qsizetype at = heard.indexOf(head); at >= 0; at = heard.indexOf(head, at + pcm.size())) {
        qsizetype same = 0;
        while (same < pcm.size() && at + same < heard.size() && heard[at + same] == pcm[same])
            ++same;
        plays << (same == pcm.size() ? at : -(same / 4));
    }
    return plays;
}

// Played in real time on the null device: a track started by Next, by Previous or by the end of
// the one before is heard sample for sample, without a gap between its blocks.
TEST_F(CdRipperTest, NextPreviousAndTheAutomaticAdvanceAreHeardWithoutGaps) {
    image = CdImage::Make(dir.filePath("disc"), {{60, 440.0}, {90, 661.0}, {75, 997.0}});
    ripper->RefreshTrackList();
    // A quarter of real time: a gap still shows as silence between blocks, while a loaded test
    // machine has four times longer to queue the next block before the device runs dry.
    DeviceMixer::Instance().SetNullSpeed(0.25);
    DeviceMixer::Instance().SetMasterGain(1.0f);
    QVector<int> started;
    QObject::connect(ripper.get(), &CdRipper::CdTrackStarted, [&](int row) { started << row; });
    TapRecorder tap;
    ripper->PlayCdTrack(0);
    ripper->NextCdTrack(0); // track 2 by Next, track 3 by the end of track 2, then its repeat
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.size() == 4; }, 60000));
    ripper->PreviousCdTrack(0); // from the playing row: track 2 again
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.size() == 6; }, 60000));
    ripper->StopCd();
    DeviceMixer::Instance().SetNullSpeed(1.0);
    EXPECT_EQ(started, (QVector<int>{0, 1, 2, 2, 1, 2}));
    const QByteArray heard = tap.Take();
    const QVector<qsizetype> second = Plays(heard, image.pcm[1]);
    const QVector<qsizetype> third = Plays(heard, image.pcm[2]);
    ASSERT_EQ(second.size(), 2) << "track 2 is heard after Next and after Previous";
    ASSERT_GE(third.size(), 1) << "track 3 is heard after track 2 ended";
    for (qsizetype at : second)
        EXPECT_GE(at, 0) << "track 2 broke off after " << -at << " samples";
    EXPECT_GE(third[0], 0) << "track 3 broke off after " << -third[0] << " samples";
}

} // namespace

#include <QTcpServer>
#include <QTcpSocket>

namespace {

// A CDDB server on 127.0.0.1 reached as the lookup's proxy: it sees the address of the site
// the lookup asks for, and answers only when that is `expected`.
class CddbProxy {
public:
    explicit CddbProxy(const QByteArray &expected, const QByteArray &entry) {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this, expected, entry] {
            QTcpSocket *s = server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, expected, entry] {
                const QByteArray line = s->readAll().split('\r').value(0);
                requests << line;
                if (silent)
                    return;
                const bool asked = line.startsWith("GET " + expected + "/~cddb/cddb.cgi?");
                const QByteArray body = line.contains("query") ? QByteArray("200 rock 1 x\r\n") : entry;
                s->write(asked ? "HTTP/1.0 200 OK\r\n\r\n" + body : QByteArray("HTTP/1.0 404 Not Found\r\n\r\n"));
                s->disconnectFromHost();
            });
        });
    }
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(server.serverPort()); }
    QTcpServer server;
    QByteArrayList requests;
    bool silent = false; // accepts and never answers
};

// The lookup asks the site, port and proxy chosen on the Options dialog's FreeDB page, and gives
// up after its timeout. Titles the server sends become file names inside the output folder,
// whatever they hold, and control characters never reach the list or the tags.
TEST_F(CdRipperTest, LookupUsesTheChosenSiteAndItsTitlesStayInsideTheFolder) {
    const QByteArray entry = "210 rock 1 x\r\nDTITLE=../Ba\x1b[1mnd\x07 / a/b:c?\r\nDGENRE=Rock\r\nTTITLE0=../x\r\n"
                             "TTITLE1=*?|:<>\r\nTTITLE2=" + QByteArray(300, 'y') + "\x1b[31m\x07\r\n.\r\n";
    CddbProxy proxy("http://freedb.dbpoweramp.com:8880", entry);
    dialog->show();
    dialog->cb_site->setCurrentIndex(3);
    ASSERT_EQ(dialog->cb_site->currentText(), "freedb.dbpoweramp.com");
    dialog->edt_port->setText("8880");
    dialog->edt_proxy->setText(proxy.Address());
    dialog->btn_ok->click();
    QStringList lines;
    QObject::connect(ripper.get(), &CdRipper::StatusLineChanged,
                     [&](bool shown, const QString &t) { lines << (shown ? t : "hidden"); });
    ripper->QueryFreeDB();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines.contains("hidden"); }, 20000));
    EXPECT_EQ(lines, (QStringList{"Connecting to  server...", "Quering for album entry...",
                                  "FreeDB information loaded", "Refresh CD information...", "hidden"}))
        << proxy.requests.join('\n').toStdString();
    ASSERT_EQ(ripper->Rows().size(), 3);
    EXPECT_EQ(ripper->Rows()[0].fileName, "../x"); // shown as text
    EXPECT_EQ(ripper->Rows()[0].artist, "../Ba[1mnd");
    EXPECT_EQ(ripper->Rows()[2].fileName, QString(255, 'y')); // no escape sequence, at most 255

    dialog->cb_name->setCurrentIndex(2); // <Album>: "a/b:c?" as a folder
    ASSERT_TRUE(Rip(1));
    const QString album = outFolder + "/abc";
    EXPECT_EQ(notices.value(0), QDir::toNativeSeparators(album + "/"));
    const QStringList files = QDir(album).entryList(QDir::Files);
    EXPECT_EQ(files, (QStringList{"Track02.wav", "x.wav", QString(200, 'y') + ".wav"}));
    EXPECT_EQ(DecodedPcm(album + "/Track02.wav"), image.pcm[1]);
    AudioInformation2 info;
    info.ReadFrom(album + "/x.wav");
    EXPECT_EQ(info.infoTitle, "../x"); // the tag keeps the text as it came
    EXPECT_EQ(info.infoArtist, "../Ba[1mnd");
    info.ReadFrom(album + "/" + QString(200, 'y') + ".wav");
    EXPECT_EQ(info.infoTitle, QString(255, 'y'));

    // Another site chosen: the one asked follows, and this server refuses it.
    dialog->show();
    dialog->cb_site->setCurrentIndex(4);
    dialog->btn_ok->click();
    lines.clear();
    ripper->QueryFreeDB();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines.contains("hidden"); }, 20000));
    EXPECT_TRUE(proxy.requests.last().startsWith("GET http://freedb.freac.org:8880/")) << proxy.requests.last().toStdString();
    EXPECT_EQ(lines.value(lines.size() - 2), "Connection failed!");

    // A server that never answers is given up after the chosen timeout.
    proxy.silent = true;
    dialog->show();
    dialog->edt_timeout->setText("300");
    dialog->btn_ok->click();
    lines.clear();
    QElapsedTimer clock;
    clock.start();
    ripper->QueryFreeDB();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines.contains("hidden"); }, 20000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(lines.value(lines.size() - 2), "Connection failed!");
}

} // namespace
