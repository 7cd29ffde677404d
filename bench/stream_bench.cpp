// Time to first audio of an internet stream: from BASS_StreamCreateURL until the device took
// the first decoded samples of the stream (its play position leaves 0), in ms. The null device
// runs in real time, so up to one 10 ms period of it is included. Each run must then also put
// sound (not only silence) through the device, or the benchmark fails.
// bench/stream.sh runs it against a local icecast2 beside ffmpeg on the same URL.
//
// Usage: bench_stream URL [runs]   (default 5; prints each run and the median)
#include "engines/mixer/DeviceMixer.h"
#include "engines/output/Bass.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_stream URL [runs]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    qputenv("TUNVIRA_AUDIO_DEVICE", "null");
    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "init failed: %d\n", BASS_ErrorGetCode());
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> heard{false};
    const int tap = DeviceMixer::Instance().AddTap([&](const float *frames, int count) {
        for (int i = 0; i < count * DeviceMixer::kChannels && !heard.load(std::memory_order_relaxed); ++i)
            if (frames[i] != 0.0f)
                heard.store(true);
    });
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        heard.store(false);
        const auto start = Clock::now();
        const HSTREAM stream = BASS_StreamCreateURL(argv[1], 0, 0x800000, nullptr, nullptr);
        if (!stream) {
            std::fprintf(stderr, "connect failed: %d\n", BASS_ErrorGetCode());
            return 1;
        }
        if (!BASS_ChannelPlay(stream, 0)) {
            std::fprintf(stderr, "play failed: %d\n", BASS_ErrorGetCode());
            return 1;
        }
        const auto deadline = start + std::chrono::seconds(20);
        while (BASS_ChannelGetPosition(stream) <= 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const auto firstAudio = Clock::now();
        while (!heard.load() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!heard.load()) {
            std::fprintf(stderr, "run %d: no sound from the stream within 20 s\n", run + 1);
            return 1;
        }
        const double ms = std::chrono::duration<double, std::milli>(firstAudio - start).count();
        times.push_back(ms);
        std::printf("run %d: first audio after %.1f ms\n", run + 1, ms);
        BASS_StreamFree(stream);
    }
    DeviceMixer::Instance().RemoveTap(tap);
    BASS_Free();
    std::sort(times.begin(), times.end());
    std::printf("first_audio_ms=%.1f\n", times[times.size() / 2]);
    return 0;
}
