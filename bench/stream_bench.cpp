// Time to first audio of an internet stream: from BASS_StreamCreateURL until the first
// non-silent decoded samples reach the device (the null device, in real time), in ms.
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
    std::atomic<qint64> heardAt{0};
    const int tap = DeviceMixer::Instance().AddTap([&](const float *frames, int count) {
        if (heardAt.load(std::memory_order_relaxed))
            return;
        for (int i = 0; i < count * DeviceMixer::kChannels; ++i) {
            if (frames[i] != 0.0f) {
                heardAt.store(Clock::now().time_since_epoch().count());
                return;
            }
        }
    });
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        heardAt.store(0);
        const auto start = Clock::now();
        const HSTREAM stream = BASS_StreamCreateURL(argv[1], 0, 0x800000, nullptr, nullptr);
        if (!stream) {
            std::fprintf(stderr, "connect failed: %d\n", BASS_ErrorGetCode());
            return 1;
        }
        BASS_ChannelPlay(stream, 0);
        while (!heardAt.load() && Clock::now() - start < std::chrono::seconds(20))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double ms =
            std::chrono::duration<double, std::milli>(Clock::duration(heardAt.load()) - start.time_since_epoch()).count();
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
