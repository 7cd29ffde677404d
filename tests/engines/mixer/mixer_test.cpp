// The device mixer on the null device: mixing, master gain, taps, removing a source while
// the audio thread runs, and holding the device only while something plays or records.
#include "engines/mixer/DeviceMixer.h"

#include <QDeadlineTimer>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

class ConstantSource : public MixerSource {
public:
    explicit ConstantSource(float value) : m_value(value) {}
    int Pull(float *out, int frames) override {
        std::fill(out, out + frames * 2, m_value);
        pulls.fetch_add(1);
        return frames;
    }
    std::atomic<qint64> pulls{0};

private:
    float m_value;
};

// 440 Hz left and 1000 Hz right at 0.8, delivered only while switched on (like a paused player).
class ToneSource : public MixerSource {
public:
    int Pull(float *out, int frames) override {
        if (!on.load())
            return 0;
        for (int i = 0; i < frames; ++i, ++m_pos) {
            out[2 * i] = float(0.8 * std::sin(2 * M_PI * 440 * double(m_pos) / 44100));
            out[2 * i + 1] = float(0.8 * std::sin(2 * M_PI * 1000 * double(m_pos) / 44100));
        }
        return frames;
    }
    std::atomic<bool> on{false};

private:
    qint64 m_pos = 0; // audio thread
};

// The first second the device plays after the tap is attached.
struct Capture {
    static constexpr int kFrames = 44100;
    std::vector<float> frames = std::vector<float>(2 * kFrames);
    std::atomic<int> filled{0};
};

// Amplitude of `frequency` in one channel of interleaved stereo at 44100 Hz; exact for a
// whole number of cycles.
double Level(const std::vector<float> &frames, int channel, double frequency) {
    const size_t n = frames.size() / 2;
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
        const double phase = 2 * M_PI * frequency * double(i) / 44100;
        re += frames[2 * i + channel] * std::cos(phase);
        im += frames[2 * i + channel] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / double(n);
}

struct TapProbe {
    std::atomic<qint64> calls{0};
    std::atomic<float> lastLeft{0}, lastRight{0};
};

// No signal exists for the audio thread's progress, so wait on its counter with a deadline.
bool WaitFor(const std::function<bool()> &done, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(DeviceMixer, MixesSourcesAppliesGainAndStopsPullingRemovedSources) {
    DeviceMixer &mixer = DeviceMixer::Instance();
    QString error;
    ASSERT_TRUE(mixer.Open(-1, 44100, &error)) << error.toStdString();
    EXPECT_TRUE(mixer.IsNullDevice());
    EXPECT_EQ(mixer.SampleRate(), 44100);
    mixer.SetNullSpeed(0);

    auto probe = std::make_shared<TapProbe>();
    const int tapId = mixer.AddTap([probe](const float *f, int n) {
        probe->lastLeft.store(f[2 * (n - 1)]);
        probe->lastRight.store(f[2 * (n - 1) + 1]);
        probe->calls.fetch_add(1);
    });
    auto a = std::make_shared<ConstantSource>(0.25f);
    auto b = std::make_shared<ConstantSource>(0.5f);
    mixer.SetMasterGain(0.5f);
    mixer.AddSource(a);
    mixer.AddSource(b);
    mixer.AddSource(a); // already there: not mixed twice
    ASSERT_TRUE(WaitFor([&] { return std::abs(probe->lastLeft.load() - 0.375f) < 1e-6f; }));
    EXPECT_FLOAT_EQ(probe->lastRight.load(), 0.375f);

    // Once RemoveSource returns, the source is never pulled again and may be destroyed.
    mixer.RemoveSource(a);
    const qint64 pullsAtRemoval = a->pulls.load();
    const qint64 callsAtRemoval = probe->calls.load();
    ASSERT_TRUE(WaitFor([&] { return probe->calls.load() > callsAtRemoval + 20; }));
    EXPECT_EQ(a->pulls.load(), pullsAtRemoval);
    EXPECT_FLOAT_EQ(probe->lastLeft.load(), 0.25f);
    a.reset();

    // A sum beyond full scale is clipped, not wrapped.
    auto loud = std::make_shared<ConstantSource>(0.9f);
    mixer.SetMasterGain(1.0f);
    mixer.AddSource(loud);
    ASSERT_TRUE(WaitFor([&] { return probe->lastLeft.load() == 1.0f; }));

    mixer.RemoveSource(loud);
    mixer.RemoveSource(b);
    mixer.RemoveTap(tapId);
    const qint64 callsAfterTap = probe->calls.load();
    const qint64 framesAfterTap = mixer.FramesPlayed();
    mixer.SetNullSpeed(1.0);
    ASSERT_TRUE(WaitFor([&] { return mixer.FramesPlayed() > framesAfterTap + 441; }));
    EXPECT_EQ(probe->calls.load(), callsAfterTap);
    mixer.SetNullSpeed(0);
}

// A paused or finished player leaves the device stopped; play starts it, with the volume set
// meanwhile, and a gap shorter than the grace (a track change) does not restart it.
TEST(DeviceMixer, HoldsTheDeviceOnlyWhileSomethingPlaysOrRecords) {
    DeviceMixer &mixer = DeviceMixer::Instance();
    QString error;
    ASSERT_TRUE(mixer.Open(-1, 44100, &error)) << error.toStdString();
    mixer.SetNullSpeed(1.0);
    mixer.SetIdleGrace(100);
    auto tone = std::make_shared<ToneSource>();
    mixer.AddSource(tone);
    ASSERT_TRUE(WaitFor([&] { return !mixer.DeviceRunning(); }));
    const qint64 stoppedAt = mixer.FramesPlayed();
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // ten null-device periods
    EXPECT_EQ(mixer.FramesPlayed(), stoppedAt);

    // A recording of what plays needs the clock even in silence.
    const int idleTap = mixer.AddTap([](const float *, int) {});
    EXPECT_TRUE(mixer.DeviceRunning());
    ASSERT_TRUE(WaitFor([&] { return mixer.FramesPlayed() > stoppedAt + 3 * 4410; })); // 3 graces
    EXPECT_TRUE(mixer.DeviceRunning());
    mixer.RemoveTap(idleTap);
    ASSERT_TRUE(WaitFor([&] { return !mixer.DeviceRunning(); }));

    mixer.SetMasterGain(0.5f);
    mixer.SetIdleGrace(5000);
    const qint64 starts = mixer.DeviceStarts();
    tone->on.store(true);
    mixer.Nudge();
    EXPECT_TRUE(mixer.DeviceRunning());
    EXPECT_EQ(mixer.DeviceStarts(), starts + 1);

    tone->on.store(false);
    const qint64 gapFrom = mixer.FramesPlayed();
    ASSERT_TRUE(WaitFor([&] { return mixer.FramesPlayed() > gapFrom + 8820; })); // 200 ms of nothing
    tone->on.store(true);
    mixer.Nudge();
    EXPECT_EQ(mixer.DeviceStarts(), starts + 1);

    auto capture = std::make_shared<Capture>();
    const int tap = mixer.AddTap([capture](const float *f, int n) {
        const int at = capture->filled.load();
        const int take = std::min(n, Capture::kFrames - at);
        std::copy(f, f + 2 * take, capture->frames.begin() + 2 * at);
        capture->filled.store(at + take);
    });
    mixer.SetNullSpeed(0);
    ASSERT_TRUE(WaitFor([&] { return capture->filled.load() == Capture::kFrames; }));
    mixer.RemoveTap(tap);
    mixer.SetNullSpeed(1.0);
    EXPECT_NEAR(Level(capture->frames, 0, 440), 0.4, 0.01);
    EXPECT_LT(Level(capture->frames, 0, 1000), 0.01);
    EXPECT_NEAR(Level(capture->frames, 1, 1000), 0.4, 0.01);
    EXPECT_LT(Level(capture->frames, 1, 440), 0.01);

    tone->on.store(false);
    mixer.SetIdleGrace(100);
    ASSERT_TRUE(WaitFor([&] { return !mixer.DeviceRunning(); }));
    EXPECT_EQ(mixer.DeviceStarts(), starts + 1);
    mixer.RemoveSource(tone);
    mixer.SetIdleGrace(3000);
    mixer.SetMasterGain(1.0f);
}

} // namespace
