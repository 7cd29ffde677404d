#include "engines/suite/AudioCDGrabber2.h"
#include "engines/suite/AudioFile2.h"

#include "core/TunviraError.h"
#include "support/CdImage.h"
#include "support/DecodedPcm.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cdio/paranoia/cdda.h>
#include <gtest/gtest.h>

namespace {

class CdGrabberTest : public ::testing::Test {
protected:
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
        QSignalSpy progress(&grabber, &AudioCDGrabber2::OnOperationProgress);
        QSignalSpy failed(&grabber, &AudioCDGrabber2::OnGrabError);
        grabber.SelectTrack(index);
        grabber.GrabToFile(path);
        const bool ended = QTest::qWaitFor([&] { return !grabber.IsGrabbing(); }, 60000);
        if (!ended)
            return false;
        if (!failed.isEmpty() && error)
            *error = failed.first().first().toString();
        return failed.isEmpty() && !progress.isEmpty() && progress.last().first().toDouble() == 100.0;
    }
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
        EXPECT_EQ(grabber.GetTrackMinutes() * 60 * 75 + grabber.GetTrackSeconds() * 75 + grabber.GetTrackFrames(),
                  tracks[i].sectors);
        EXPECT_EQ(grabber.GetTrackTitle(), QStringLiteral("Session1 Track %1").arg(i + 1));
        EXPECT_TRUE(grabber.GetTrackArtist().isEmpty());
    }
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
    EXPECT_EQ(block, image.pcm[1].mid(100 * 2352, 10 * 2352));
    grabber.SeekTrack(grabber.GetTrackLength() - 3, 1);
    EXPECT_EQ(grabber.ReadTrackData(10, block), 3); // never reads into the next track
    EXPECT_THROW(grabber.SeekTrack(grabber.GetTrackLength() + 1, 1), TunviraError);
    grabber.StopTrackRead();
    EXPECT_THROW(grabber.ReadTrackData(10, block), TunviraError);
}

TEST_F(CdGrabberTest, EveryGrabModeRipsBitExactToWav) {
    for (int mode = 0; mode <= 3; ++mode) {
        grabber.SetGrabMode(mode);
        for (int i = 0; i < 3; ++i) {
            const QString path = dir.filePath(QStringLiteral("m%1t%2.wav").arg(mode).arg(i));
            QString error;
            ASSERT_TRUE(Grab(i, path, &error)) << "mode " << mode << ": " << error.toStdString();
            const QByteArray got = DecodedPcm(path);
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.isEmpty() && progress.last().first().toDouble() >= 3; }, 30000));
    grabber.AbortGrab();
    EXPECT_FALSE(grabber.IsGrabbing());
    QTest::qWait(50);
    for (const auto &p : progress)
        EXPECT_LT(p.first().toDouble(), 100.0);
    const QByteArray written = DecodedPcm(path); // a valid file holding the part read
    EXPECT_GT(written.size(), 0);
    EXPECT_LT(written.size(), big.pcm[0].size());
    EXPECT_EQ(written, big.pcm[0].left(written.size()));
}

TEST_F(CdGrabberTest, FailuresAreReported) {
    QString error;
    EXPECT_FALSE(Grab(0, dir.filePath("no/such/folder/x.wav"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(Grab(0, dir.filePath("x.xyz"), &error));

    try {
        grabber.Eject();
        ADD_FAILURE() << "Eject on an image";
    } catch (const TunviraError &e) {
        EXPECT_TRUE(e.Message().contains("disc image"));
    }
    EXPECT_THROW(grabber.CloseTray(), TunviraError);
    EXPECT_THROW(grabber.SetCurrentDrive(grabber.GetDriveCount() + 1), TunviraError);
}

TEST_F(CdGrabberTest, ImageChangesAreMediaChanges) {
    QSignalSpy changed(&grabber, &AudioCDGrabber2::OnMediaChange);
    grabber.PollMediaChange();
    EXPECT_EQ(changed.size(), 0);
    ASSERT_TRUE(QFile::remove(image.binPath) && QFile::remove(image.cuePath));
    grabber.PollMediaChange();
    EXPECT_EQ(changed.size(), 1);
    grabber.RefreshDisc();
    EXPECT_EQ(grabber.GetMediaState(), 0);
    EXPECT_EQ(grabber.GetTrackCount(), 0);
    image = CdImage::Make(dir.path(), {{80, 500.0}, {90, 700.0}});
    grabber.PollMediaChange();
    EXPECT_EQ(changed.size(), 2);
    grabber.RefreshDisc();
    EXPECT_EQ(grabber.GetTrackCount(), 2);
}

} // namespace
