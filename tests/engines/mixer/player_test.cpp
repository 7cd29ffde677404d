// The block-fed player and the recorder's playback line on the null device, run as fast as
// the player delivers, so every test compares exact sample streams.
#include "support/ToneFixture.h"
#include "engines/mixer/DeviceMixer.h"
#include "engines/mixer/SpscQueue.h"
#include "engines/suite/AudioPlayer2.h"
#include "engines/suite/AudioRecord2.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

namespace {

constexpr int kDeadlineMs = 20000;

// Waits in the event loop until `spy` has seen `count` signals or the deadline passes.
bool WaitCount(QSignalSpy &spy, int count, int timeoutMs = kDeadlineMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (spy.count() < count && !deadline.hasExpired())
        spy.wait(int(std::max<qint64>(1, deadline.remainingTime())));
    return spy.count() >= count;
}

// Collects what the mixer plays, converted back to 16-bit stereo.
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
    std::shared_ptr<SpscRing<float>> m_ring = std::make_shared<SpscRing<float>>(1 << 22);
    int m_id = 0;
};

// Feeds a player the way the library player does: two blocks ahead, one more per request,
// an empty block at the end.
class Feeder {
public:
    Feeder(AudioPlayer2 &player, const QByteArray &pcm, int blockBytes)
        : m_player(player), m_pcm(pcm), m_blockBytes(blockBytes) {
        QObject::connect(&player, &AudioPlayer2::OnRequestOnLoadArray, &player, [this] { Feed(); });
        QObject::connect(&player, &AudioPlayer2::OnEndArrayPlay, &player, [this] { Feed(); });
    }
    void Feed() {
        const QByteArray block = m_pcm.mid(m_pos, m_blockBytes);
        m_pos += block.size();
        ++fed;
        m_player.PlayData(block);
    }
    int fed = 0;

private:
    AudioPlayer2 &m_player;
    QByteArray m_pcm;
    int m_blockBytes;
    qsizetype m_pos = 0;
};

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        DeviceMixer &mixer = DeviceMixer::Instance();
        QString error;
        ASSERT_TRUE(mixer.Open(-1, 44100, &error)) << error.toStdString();
        ASSERT_TRUE(mixer.IsNullDevice());
        mixer.SetNullSpeed(0);
        mixer.SetMasterGain(1.0f);
    }
};

struct ToneCase {
    int rate;
    int channels;
    double seconds;
};

class PlayToEnd : public PlayerTest, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(PlayToEnd, PlaysEverySampleAndEndsOnce) {
    const ToneCase c = GetParam();
    const qint64 frames = qint64(c.rate * c.seconds);
    const QByteArray pcm = ToneFixture::RenderTone(c.rate, c.channels, frames);
    TapRecorder tap;
    AudioPlayer2 player;
    QSignalSpy ends(&player, &AudioPlayer2::OnEndPlay);
    QSignalSpy timer(&player, &AudioPlayer2::OnTimer);
    player.SetFormat(c.rate, c.channels);
    Feeder feeder(player, pcm, player.GetBlockSize(200) * c.channels * 2);
    player.Play();
    feeder.Feed();
    feeder.Feed();
    ASSERT_TRUE(WaitCount(ends, 1));
    // A second end would follow within a few polls of the first.
    QSignalSpy more(&player, &AudioPlayer2::OnEndPlay);
    EXPECT_FALSE(more.wait(200));
    EXPECT_EQ(ends.count(), 1);
    ASSERT_FALSE(timer.isEmpty());
    EXPECT_EQ(timer.last().at(0).toLongLong(), frames);

    const QByteArray played = tap.Take();
    if (c.rate == 44100 && c.channels == 2) {
        EXPECT_TRUE(played == pcm) << "played " << played.size() << " bytes of " << pcm.size();
    } else if (c.rate == 44100) {
        ASSERT_EQ(played.size(), pcm.size() * 2);
        const auto *p = reinterpret_cast<const qint16 *>(played.constData());
        const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
        for (qint64 i = 0; i < frames; ++i)
            ASSERT_TRUE(p[2 * i] == s[i] && p[2 * i + 1] == s[i]) << "frame " << i;
    } else {
        // Resampled: the length follows the rate ratio (the resampler's delay is flushed at the end).
        const double expected = double(frames) * 44100 / c.rate;
        EXPECT_NEAR(double(played.size()) / 4, expected, 64);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PlayToEnd,
                         ::testing::Values(ToneCase{44100, 2, 1.5}, ToneCase{44100, 1, 0.7},
                                           ToneCase{22050, 2, 1.0}, ToneCase{48000, 1, 0.9}));

// Samples that are never zero, so the silence the device plays while the player is paused
// can be told apart from the data.
QByteArray NonZeroRamp(qint64 frames) {
    QByteArray pcm(frames * 4, Qt::Uninitialized);
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    for (qint64 i = 0; i < frames; ++i) {
        s[2 * i] = qToLittleEndian(qint16(i % 20000 + 1));
        s[2 * i + 1] = qToLittleEndian(qint16(-(i % 17000) - 1));
    }
    return pcm;
}

QByteArray WithoutSilence(const QByteArray &pcm) {
    QByteArray out;
    const auto *s = reinterpret_cast<const quint32 *>(pcm.constData());
    for (qsizetype i = 0; i < pcm.size() / 4; ++i)
        if (s[i] != 0)
            out.append(reinterpret_cast<const char *>(&s[i]), 4);
    return out;
}

TEST_F(PlayerTest, PauseAndResumeLoseAndRepeatNothing) {
    // Paced (four times real time), so pauses land inside blocks that are being played.
    DeviceMixer::Instance().SetNullSpeed(4.0);
    const qint64 frames = 44100 * 3;
    const QByteArray pcm = NonZeroRamp(frames);
    TapRecorder tap;
    AudioPlayer2 player;
    QSignalSpy ends(&player, &AudioPlayer2::OnEndPlay);
    QSignalSpy requests(&player, &AudioPlayer2::OnEndArrayPlay);
    QSignalSpy dry(&player, &AudioPlayer2::OnRequestOnLoadArray);
    player.SetFormat(44100, 2);
    Feeder feeder(player, pcm, 4410 * 4); // 100 ms blocks
    player.Play();
    feeder.Feed();
    feeder.Feed();
    for (int pause = 0; pause < 4; ++pause) {
        QSignalSpy tick(&player, &AudioPlayer2::OnTimer);
        ASSERT_TRUE(WaitCount(tick, 1 + pause % 2));
        player.Stop();
        EXPECT_FALSE(player.IsPlaying());
        const qint64 playedBefore = tick.last().at(0).toLongLong();
        EXPECT_GT(playedBefore, 0);
        QSignalSpy none(&player, &AudioPlayer2::OnEndArrayPlay);
        QSignalSpy quiet(&player, &AudioPlayer2::OnTimer);
        EXPECT_FALSE(none.wait(60)); // paused: nothing is consumed or reported
        EXPECT_TRUE(quiet.isEmpty());
        player.Play();
    }
    ASSERT_TRUE(WaitCount(ends, 1));
    DeviceMixer::Instance().SetNullSpeed(0);
    const QByteArray played = WithoutSilence(tap.Take());
    EXPECT_EQ(played.size(), pcm.size()) << "fed " << feeder.fed;
    EXPECT_TRUE(played == pcm);
    EXPECT_EQ(ends.count(), 1);
    // Every block that was fed and consumed asked for exactly one more.
    EXPECT_EQ(feeder.fed, 2 + requests.count() + dry.count());
}

// A player that was idle long enough finds the device stopped: Play starts it and the audio
// arrives whole (the tap joins once playing has begun, so it sees the rest of the ramp).
TEST_F(PlayerTest, PlayStartsAStoppedDeviceAndTheAudioArrives) {
    DeviceMixer &mixer = DeviceMixer::Instance();
    AudioPlayer2 player;
    player.SetFormat(44100, 2);
    mixer.SetIdleGrace(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mixer.DeviceRunning(); }, kDeadlineMs));
    mixer.SetIdleGrace(3000);
    const QByteArray pcm = NonZeroRamp(44100);
    QSignalSpy ends(&player, &AudioPlayer2::OnEndPlay);
    Feeder feeder(player, pcm, 4410 * 4);
    player.Play();
    feeder.Feed();
    feeder.Feed();
    EXPECT_TRUE(mixer.DeviceRunning());
    TapRecorder tap;
    ASSERT_TRUE(WaitCount(ends, 1));
    const QByteArray played = WithoutSilence(tap.Take());
    ASSERT_GE(played.size(), pcm.size() / 2);
    EXPECT_TRUE(played == pcm.right(played.size()));
}

TEST_F(PlayerTest, ResetDropsQueuedDataAndStartsAfresh) {
    const QByteArray first = ToneFixture::RenderTone(44100, 2, 44100, 440);
    const QByteArray second = ToneFixture::RenderTone(44100, 2, 22050, 1000);
    TapRecorder tap;
    AudioPlayer2 player;
    player.SetFormat(44100, 2);
    player.PlayData(first);
    player.Reset();
    QSignalSpy ends(&player, &AudioPlayer2::OnEndPlay);
    player.Play();
    player.PlayData(second);
    player.PlayData(AudioBlock());
    ASSERT_TRUE(WaitCount(ends, 1));
    EXPECT_TRUE(tap.Take() == second);
}

TEST_F(PlayerTest, LoopbackLineRecordsWhatIsPlayed) {
    const qint64 frames = 44100 * 2 + 123; // the last block is a short one
    const QByteArray pcm = ToneFixture::RenderTone(44100, 2, frames);
    AudioRecord2 recorder;
    recorder.SetLine(recorder.GetLineCount());
    ASSERT_EQ(recorder.GetLineName(), QStringLiteral("Tunvira playback"));
    // No capture line of the system is switched on here, so the playback line is the source.
    EXPECT_TRUE(recorder.GetLineSelected());
    EXPECT_EQ(recorder.GetLineVolume(), 66535);

    QByteArray recorded;
    int blocks = 0;
    QObject::connect(&recorder, &AudioRecord2::OnEndArrayRecord, &recorder, [&](int n) {
        EXPECT_EQ(n, blocks++);
        recorded += recorder.GetData();
    });
    recorder.SetFormat(44100, 2);
    recorder.SetBlockSize(recorder.GetBlockSize(200));
    recorder.Start();
    ASSERT_EQ(recorder.GetErrorCode(), 0);

    AudioPlayer2 player;
    QSignalSpy ends(&player, &AudioPlayer2::OnEndPlay);
    player.SetFormat(44100, 2);
    Feeder feeder(player, pcm, player.GetBlockSize(200) * 4);
    player.Play();
    feeder.Feed();
    feeder.Feed();
    ASSERT_TRUE(WaitCount(ends, 1));
    recorder.Stop(); // hands out the last, shorter block
    EXPECT_EQ(recorded.size(), pcm.size());
    EXPECT_TRUE(recorded == pcm);
    EXPECT_GE(blocks, 10);
}

TEST_F(PlayerTest, LoopbackResamplesToTheRecordingFormat) {
    const qint64 frames = 44100;
    const QByteArray pcm = ToneFixture::RenderTone(44100, 2, frames, 440, 0.5);
    AudioRecord2 recorder;
    QByteArray recorded;
    QObject::connect(&recorder, &AudioRecord2::OnEndArrayRecord, &recorder,
                     [&](int) { recorded += recorder.GetData(); });
    recorder.SetFormat(22050, 1);
    recorder.SetBlockSize(recorder.GetBlockSize(200));
    recorder.Start();
    ASSERT_EQ(recorder.GetErrorCode(), 0);
    AudioPlayer2 player;
    QSignalSpy ends(&player, &AudioPlayer2::OnEndPlay);
    player.SetFormat(44100, 2);
    player.Play();
    player.PlayData(pcm);
    player.PlayData(AudioBlock());
    ASSERT_TRUE(WaitCount(ends, 1));
    recorder.Stop();
    const qint64 got = recorded.size() / 2;
    EXPECT_NEAR(double(got), 22050.0, 64.0);
    // Mono is the mean of 440 Hz and 880 Hz at 0.5 each: RMS 0.5 * sqrt(0.5) * sqrt(0.5) * 32768.
    const auto *s = reinterpret_cast<const qint16 *>(recorded.constData());
    double sum = 0;
    for (qint64 i = 1000; i < got - 1000; ++i)
        sum += double(s[i]) * s[i];
    EXPECT_NEAR(std::sqrt(sum / double(got - 2000)), 0.25 * 32768, 0.25 * 32768 * 0.03);
}

struct BadStart {
    const char *what;
    int device;
    int rate;
    int channels;
    int blockFrames;
};

class RecorderStart : public ::testing::TestWithParam<BadStart> {};

TEST_P(RecorderStart, FailsWithAnErrorCodeAndNoBlocks) {
    const BadStart c = GetParam();
    AudioRecord2 recorder;
    QSignalSpy blocks(&recorder, &AudioRecord2::OnEndArrayRecord);
    recorder.SetDevice(c.device);
    recorder.SetFormat(c.rate, c.channels);
    recorder.SetBlockSize(c.blockFrames);
    recorder.Start();
    EXPECT_NE(recorder.GetErrorCode(), 0) << c.what;
    recorder.Stop();
    EXPECT_EQ(blocks.count(), 0);

    // Once the fault is gone, the same object records again.
    recorder.SetDevice(0);
    recorder.SetFormat(44100, 2);
    recorder.SetBlockSize(441);
    recorder.Start();
    EXPECT_EQ(recorder.GetErrorCode(), 0);
    recorder.Stop();
}

INSTANTIATE_TEST_SUITE_P(Faults, RecorderStart,
                         ::testing::Values(BadStart{"no such device", 7, 44100, 2, 441},
                                           BadStart{"negative device", -1, 44100, 2, 441},
                                           BadStart{"zero rate", 0, 0, 2, 441},
                                           BadStart{"zero channels", 0, 44100, 0, 441},
                                           BadStart{"zero block", 0, 44100, 2, 0}));

TEST(RecorderNullDevice, RecordsTheSilentMixerOnTheClock) {
    DeviceMixer::Instance().SetNullSpeed(1.0);
    AudioRecord2 recorder;
    ASSERT_EQ(recorder.GetDeviceCount(), 0); // one device, index 0
    recorder.SetDevice(0);
    EXPECT_EQ(recorder.GetDeviceName(), QStringLiteral("Null device"));
    // Choose a capture line of the null device: it has none, so only the playback line exists.
    ASSERT_EQ(recorder.GetLineCount(), 1);
    recorder.SetLine(1);
    recorder.SetLineSelected(false);
    recorder.SetFormat(8000, 1);
    recorder.SetBlockSize(recorder.GetBlockSize(50));
    QSignalSpy blocks(&recorder, &AudioRecord2::OnEndArrayRecord);
    QSignalSpy timer(&recorder, &AudioRecord2::OnTimer);
    recorder.Start();
    ASSERT_EQ(recorder.GetErrorCode(), 0);
    ASSERT_TRUE(WaitCount(blocks, 1));
    EXPECT_EQ(recorder.GetData().size(), 400 * 2);
    ASSERT_TRUE(WaitCount(timer, 1));
    EXPECT_GT(timer.last().at(0).toLongLong(), 0);
    recorder.Stop();
    DeviceMixer::Instance().SetNullSpeed(0);
    EXPECT_EQ(recorder.GetTimeMs(8000), 1000);
}

} // namespace
