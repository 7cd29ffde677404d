// The device mixer on the null device: mixing, master gain, taps, and removing a source while
// the audio thread runs.
#include "engines/mixer/DeviceMixer.h"

#include <QDeadlineTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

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

} // namespace
