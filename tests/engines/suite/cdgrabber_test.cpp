/*
 * Drives an audio CD grabber against disc images on disk and checks its output byte for byte
 * against the PCM the images were made from. The fixture makes an image in a temporary folder,
 * opens it and refreshes the disc; a test then selects a track and either pulls sectors directly
 * or starts a grab that ends in the background. Signals carry progress and failure back, so
 * waiting has to keep the Qt event loop running. The tests call RefreshDisc after a successful
 * OpenImage, and again after a media change, before they look at the track list.
 */
#include "engines/suite/AudioCDGrabber2.h"
#include "engines/suite/AudioFile2.h"

#include "core/TunviraError.h"
#include "support/CdImage.h"
#include "support/DecodedPcm.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cdio/paranoia/cdda.h>
#include <gtest/gtest.h>

namespace {

class CdGrabberTest : public ::testing::Test {
protected:
    // The image has to exist before OpenImage is given its sheet. A failed ASSERT here is fatal,
    // so GoogleTest then skips the test body instead of running it without a disc.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        image = CdImage::Make(dir.path());
        ASSERT_FALSE(image.cuePath.isEmpty());
        grabber.InitializeGrabber();
        grabber.OpenImage(image.cuePath);
        grabber.RefreshDisc();
    }
    // Grabs track `index` to `path` and waits for the worker's last word.
    bool Grab(int index, const QString &path, QString *error = nullptr) {
        // Both spies are connected before the grab starts, so that an early signal cannot be
        // missed.
        QSignalSpy progress(&grabber, &AudioCDGrabber2::OnOperationProgress);
        QSignalSpy failed(&grabber, &AudioCDGrabber2::OnGrabError);
        grabber.SelectTrack(index);
        grabber.GrabToFile(path);
        // Waiting this way processes events, which lets signals queued by the worker reach the
        // spies. A grab still running after 60 seconds counts as failed.
        const bool ended = QTest::qWaitFor([&] { return !grabber.IsGrabbing(); }, 60000);
        if (!ended)
            return false;
        // The text is written only when a failure was signalled; after a timeout the caller's
        // string is left as it was.
        if (!failed.isEmpty() && error)
            *error = failed.first().first().toString();
        // Success needs all three: no failure signal, at least one progress signal, and a last
        // progress value of exactly 100.
        return failed.isEmpty() && !progress.isEmpty() && progress.last().first().toDouble() == 100.0;
    }
    // Members are destroyed in reverse order, so the grabber goes away before the folder that
    // holds its image is deleted.
    QTemporaryDir dir;
    CdImage image;
    AudioCDGrabber2 grabber;
};

TEST_F(CdGrabberTest, ListsTracksOfTheImage) {
    EXPECT_EQ(grabber.GetMediaState(), 1);
    EXPECT_EQ(grabber.GetContentCount(), 3);
    ASSERT_EQ(grabber.GetTrackCount(), 3);
    const auto tracks = CdImage::DefaultTracks();
    for (int i = 0; i < 3; ++i) {
        grabber.SelectTrack(i);
        EXPECT_EQ(grabber.GetTrackLength(), tracks[i].sectors);
        // A second has 75 sectors, so the three parts must add up to the length: 200 sectors would
        // be 0 minutes, 2 seconds and 50 frames, 0 + 150 + 50.
        EXPECT_EQ(grabber.GetTrackMinutes() * 60 * 75 + grabber.GetTrackSeconds() * 75 + grabber.GetTrackFrames(),
                  tracks[i].sectors);
        EXPECT_EQ(grabber.GetTrackTitle(), QStringLiteral("Session1 Track %1").arg(i + 1));
        EXPECT_TRUE(grabber.GetTrackArtist().isEmpty());
    }
    // Track indexes start at 0, so with three tracks index 3 is the first one refused.
    EXPECT_THROW(grabber.SelectTrack(3), TunviraError);
    const QStringList texts = grabber.GetDriveTexts();
    ASSERT_EQ(texts.size(), 4);
    EXPECT_TRUE(texts[2].contains("disc.cue"));
}

TEST_F(CdGrabberTest, PlaybackReadsAreBitExactAndSeek) {
    for (int i = 0; i < 3; ++i) {
        grabber.SelectTrack(i);
        grabber.StartTrackRead();
        QByteArray all, block;
        // The call returns the number of sectors read and 0 at the end of the track. The last
        // block may hold fewer than 10, so its size is checked against n; an audio sector is 2352
        // bytes.
        while (int n = grabber.ReadTrackData(10, block)) {
            EXPECT_EQ(block.size(), n * 2352);
            all += block;
        }
        EXPECT_EQ(all, image.pcm[i]) << "track " << i + 1;
    }
    grabber.SelectTrack(1);
    grabber.StartTrackRead();
    grabber.SeekTrack(100, 1);
    QByteArray block;
    ASSERT_EQ(grabber.ReadTrackData(10, block), 10);
    // Sector 100 of the track begins at byte 235200, and ten sectors are 23520 bytes.
    EXPECT_EQ(block, image.pcm[1].mid(100 * 2352, 10 * 2352));
    // Three sectors before the end, a request for ten must give just those three.
    grabber.SeekTrack(grabber.GetTrackLength() - 3, 1);
    EXPECT_EQ(grabber.ReadTrackData(10, block), 3); // never reads into the next track
    EXPECT_THROW(grabber.SeekTrack(grabber.GetTrackLength() + 1, 1), TunviraError);
    grabber.StopTrackRead();
    // After StopTrackRead a read is an error, not the 0 that marks the end of a track.
    EXPECT_THROW(grabber.ReadTrackData(10, block), TunviraError);
}

TEST_F(CdGrabberTest, EveryGrabModeRipsBitExactToWav) {
    for (int mode = 0; mode <= 3; ++mode) {
        grabber.SetGrabMode(mode);
        for (int i = 0; i < 3; ++i) {
            // Mode and track are both in the name, so no rip can be compared with the file of an
            // earlier one.
            const QString path = dir.filePath(QStringLiteral("m%1t%2.wav").arg(mode).arg(i));
            QString error;
            ASSERT_TRUE(Grab(i, path, &error)) << "mode " << mode << ": " << error.toStdString();
            const QByteArray got = DecodedPcm(path);
            // Finds the first differing byte for the failure message. The scan stops at the
            // shorter length, so if one side is merely cut short, the offset reported equals the
            // shorter size.
            qsizetype diff = 0;
            while (diff < std::min(got.size(), image.pcm[i].size()) && got[diff] == image.pcm[i][diff])
                ++diff;
            EXPECT_TRUE(got == image.pcm[i]) << "mode " << mode << " track " << i + 1 << " size " << got.size()
                                             << " of " << image.pcm[i].size() << " first difference " << diff;
        }
    }
}

// libcdio-paranoia's own fault injection: the secure modes must repair what it breaks.
TEST_F(CdGrabberTest, SecureModesRepairInjectedJitter) {
    struct Case {
        int flags;
        const char *name;
    } cases[] = {{CDDA_TEST_JITTER_SMALL, "jitter"}, {CDDA_TEST_UNDERRUN, "underrun"}};
    for (const Case &c : cases) {
        for (int mode : {2, 3}) {
            grabber.SetGrabMode(mode);
            grabber.SetRetries(20);
            grabber.SetTestFlags(c.flags);
            const QString path = dir.filePath(QStringLiteral("j%1%2.wav").arg(c.flags).arg(mode));
            QString error;
            ASSERT_TRUE(Grab(1, path, &error)) << c.name << ": " << error.toStdString();
            EXPECT_TRUE(DecodedPcm(path) == image.pcm[1]) << c.name << " mode " << mode;
            // What had to be repaired is reported, so the injection really happened.
            const GrabRepairs r = grabber.LastGrabRepairs();
            // The two faults show up in different counters: underruns as read errors, small jitter
            // as jitter that was fixed. A repair must also leave no sector skipped.
            if (c.flags == CDDA_TEST_UNDERRUN)
                EXPECT_GT(r.readErrors, 0) << "mode " << mode;
            else
                EXPECT_GT(r.fixedJitter, 0) << "mode " << mode;
            EXPECT_EQ(r.skipped, 0);
        }
    }
}

TEST_F(CdGrabberTest, AbortEndsTheGrabWithAClosedFile) {
    QTemporaryDir longDir;
    // One track of 9000 sectors, two minutes of audio, which leaves time to interrupt the grab.
    const CdImage big = CdImage::Make(longDir.path(), {{75 * 120, 440.0}});
    grabber.OpenImage(big.cuePath);
    grabber.RefreshDisc();
    grabber.SetGrabMode(3);
    QSignalSpy progress(&grabber, &AudioCDGrabber2::OnOperationProgress);
    const QString path = longDir.filePath("cut.wav");
    grabber.SelectTrack(0);
    grabber.GrabToFile(path);
    EXPECT_THROW(grabber.GrabToFile(path), TunviraError); // one reader at a time
    EXPECT_THROW(grabber.StartTrackRead(), TunviraError);
    // Waits until at least 3 percent is done, so the abort falls in the middle of the track and
    // the file already has samples in it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.isEmpty() && progress.last().first().toDouble() >= 3; }, 30000));
    grabber.AbortGrab();
    // The grab must be over when AbortGrab returns, with no further waiting.
    EXPECT_FALSE(grabber.IsGrabbing());
    // Gives signals still in the queue time to arrive, so that a late 100 would be caught by the
    // loop below.
    QTest::qWait(50);
    for (const auto &p : progress)
        EXPECT_LT(p.first().toDouble(), 100.0);
    const QByteArray written = DecodedPcm(path); // a valid file holding the part read
    EXPECT_GT(written.size(), 0);
    EXPECT_LT(written.size(), big.pcm[0].size());
    // What was written must be an exact prefix of the track, without a gap or garbage at the cut.
    EXPECT_EQ(written, big.pcm[0].left(written.size()));
}

TEST_F(CdGrabberTest, FailuresAreReported) {
    QString error;
    // The folder does not exist, so the output file cannot be created; the second grab fails on
    // its file extension instead.
    EXPECT_FALSE(Grab(0, dir.filePath("no/such/folder/x.wav"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(Grab(0, dir.filePath("x.xyz"), &error));

    try {
        grabber.Eject();
        // Reached only if Eject returned normally, which is the failure here.
        ADD_FAILURE() << "Eject on an image";
    } catch (const TunviraError &e) {
        EXPECT_TRUE(e.Message().contains("disc image"));
    }
    EXPECT_THROW(grabber.CloseTray(), TunviraError);
    EXPECT_THROW(grabber.SetCurrentDrive(grabber.GetDriveCount() + 1), TunviraError);
}

TEST_F(CdGrabberTest, ImageChangesAreMediaChanges) {
    QSignalSpy changed(&grabber, &AudioCDGrabber2::OnMediaChange);
    // A poll with nothing changed must stay silent, otherwise the counts below would prove
    // nothing.
    grabber.PollMediaChange();
    EXPECT_EQ(changed.size(), 0);
    ASSERT_TRUE(QFile::remove(image.binPath) && QFile::remove(image.cuePath));
    grabber.PollMediaChange();
    // Checked straight after the poll without running the event loop, so PollMediaChange has to
    // emit the signal before it returns.
    EXPECT_EQ(changed.size(), 1);
    grabber.RefreshDisc();
    EXPECT_EQ(grabber.GetMediaState(), 0);
    EXPECT_EQ(grabber.GetTrackCount(), 0);
    // Writes a new image into the same folder. The grabber must notice it through the next poll,
    // without another OpenImage, and show its two tracks after the refresh.
    image = CdImage::Make(dir.path(), {{80, 500.0}, {90, 700.0}});
    grabber.PollMediaChange();
    EXPECT_EQ(changed.size(), 2);
    grabber.RefreshDisc();
    EXPECT_EQ(grabber.GetTrackCount(), 2);
}

// The ASSERT returns from this helper alone, so a caller goes on after a failed open. The
// destructor of QFile flushes and closes, so the text is on disk once the helper returns.
void WriteText(const QString &path, const QByteArray &text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Formats a sector count as minutes:seconds:frames with two digits each. 4580 sectors are 61
// seconds and 5 frames, which gives 01:01:05.
QByteArray Msf(int sectors) {
    return QStringLiteral("%1:%2:%3")
        .arg(sectors / 75 / 60, 2, 10, QChar('0'))
        .arg(sectors / 75 % 60, 2, 10, QChar('0'))
        .arg(sectors % 75, 2, 10, QChar('0'))
        .toLatin1();
}

// A sheet names its data file relative to its own folder: a .toc opened from another working
// folder and a .cue naming a data file of another name read as the sheet says, by playback and
// by the rip; a data file that is missing is named.
TEST(CdGrabberImages, DataFilesAreFoundBesideTheirSheet) {
    QTemporaryDir dir, elsewhere;
    const CdImage image = CdImage::Make(dir.path());
    ASSERT_TRUE(QDir(dir.path()).mkpath("sub"));
    ASSERT_TRUE(QFile::copy(image.binPath, dir.filePath("sub/Other Name.bin")));
    QFile cue(image.cuePath);
    ASSERT_TRUE(cue.open(QIODevice::ReadOnly));
    WriteText(dir.filePath("album.cue"), cue.readAll().replace("\"disc.bin\"", "\"sub/Other Name.bin\""));
    // The comment in this sheet contains a FILE entry for a file that does not exist; a reader
    // that does not skip comments would look for it and fail.
    QByteArray toc = "CD_DA\n// cdrdao's own comment: FILE \"nothing.bin\"\n";
    int at = 0;
    for (const CdImageTrack &t : CdImage::DefaultTracks()) {
        // All tracks share one data file, so each entry gives its start, the sum of the lengths
        // before it, and then its own length.
        toc += "TRACK AUDIO\nFILE \"disc.bin\" " + Msf(at) + " " + Msf(t.sectors) + "\n";
        at += t.sectors;
    }
    WriteText(dir.filePath("disc.toc"), toc);
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    // Restores the working folder on every exit, including the return of a failed ASSERT. It is
    // declared after the temporary folders and therefore runs before they are removed.
    const auto back = qScopeGuard([&] { QDir::setCurrent(cwd); });

    for (const char *sheet : {"album.cue", "disc.toc"}) {
        AudioCDGrabber2 grabber;
        grabber.InitializeGrabber();
        grabber.OpenImage(dir.filePath(sheet));
        grabber.RefreshDisc();
        ASSERT_EQ(grabber.GetTrackCount(), 3) << sheet << ": " << grabber.GetMediaError().toStdString();
        for (int i = 0; i < 3; ++i) {
            grabber.SelectTrack(i);
            grabber.StartTrackRead();
            QByteArray all, block;
            while (grabber.ReadTrackData(10, block))
                all += block;
            EXPECT_TRUE(all == image.pcm[i]) << sheet << " track " << i + 1;
        }
        const QString wav = elsewhere.filePath(QStringLiteral("%1.wav").arg(sheet));
        QSignalSpy written(&grabber, &AudioCDGrabber2::OnTrackWritten);
        grabber.SelectTrack(1);
        grabber.GrabToFile(wav);
        ASSERT_TRUE(written.wait(60000)) << sheet;
        // The second argument of the signal must be an empty string for a track that was written
        // well.
        EXPECT_EQ(written.first().at(1).toString(), QString()) << sheet;
        EXPECT_TRUE(DecodedPcm(wav) == image.pcm[1]) << sheet;
    }

    // Missing: a sheet naming a file that is not there is refused with that file's name, and
    // one whose file went away later lists no disc and says why.
    WriteText(dir.filePath("gone.cue"), "FILE \"gone.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    AudioCDGrabber2 grabber;
    grabber.InitializeGrabber();
    try {
        grabber.OpenImage(dir.filePath("gone.cue"));
        ADD_FAILURE() << "a sheet without its data file was opened";
    } catch (const TunviraError &e) {
        EXPECT_TRUE(e.Message().contains("\"gone.bin\"")) << e.Message().toStdString();
    }
    // The same grabber must still open a good sheet after refusing a bad one. The data file is
    // deleted only after that, so this time the problem surfaces in RefreshDisc, which reports it
    // through the media state and error text and does not throw.
    grabber.OpenImage(dir.filePath("album.cue"));
    ASSERT_TRUE(QFile::remove(dir.filePath("sub/Other Name.bin")));
    grabber.RefreshDisc();
    EXPECT_EQ(grabber.GetMediaState(), 0);
    EXPECT_TRUE(grabber.GetMediaError().contains("Other Name.bin")) << grabber.GetMediaError().toStdString();
}

} // namespace
