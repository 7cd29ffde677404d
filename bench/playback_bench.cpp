// CPU cost of playing in real time: the player is fed 200 ms blocks of a 44.1 kHz stereo tone
// on demand, as the library player does, while the null device consumes them at real-time
// pace. Prints the process's CPU time as a percentage of one core, beside the same figure for
// the idle mixer (the clock alone) measured in the same run.
//
// Usage: bench_playback [seconds]   (default 10)
#include "engines/mixer/DeviceMixer.h"
#include "engines/suite/AudioPlayer2.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for `ms` and returns CPU time over wall time in percent.
double Measure(QCoreApplication &app, int ms) {
    const double cpu0 = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(ms, &app, &QCoreApplication::quit);
    app.exec();
    return 100.0 * (CpuSeconds() - cpu0) / (double(wall.nsecsElapsed()) / 1e9);
}

} // namespace

int main(int argc, char **argv) {
    qputenv("TUNVIRA_AUDIO_DEVICE", "null");
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    DeviceMixer &mixer = DeviceMixer::Instance();
    QString error;
    if (!mixer.Open(-1, 44100, &error)) {
        std::fprintf(stderr, "cannot open the null device: %s\n", qPrintable(error));
        return 1;
    }
    mixer.SetNullSpeed(1.0);

    const double idle = Measure(app, 3000);

    AudioPlayer2 player;
    player.SetFormat(44100, 2);
    const int blockFrames = player.GetBlockSize(200);
    QByteArray block(blockFrames * 4, Qt::Uninitialized);
    auto *s = reinterpret_cast<qint16 *>(block.data());
    for (int i = 0; i < blockFrames; ++i)
        s[2 * i] = s[2 * i + 1] = qint16(12000 * std::sin(2 * M_PI * 441.0 * i / 44100));
    qint64 fed = 0;
    auto feed = [&] {
        player.PlayData(block);
        ++fed;
    };
    QObject::connect(&player, &AudioPlayer2::OnRequestOnLoadArray, &app, feed);
    QObject::connect(&player, &AudioPlayer2::OnEndArrayPlay, &app, feed);
    qint64 played = 0;
    QObject::connect(&player, &AudioPlayer2::OnTimer, &app, [&](qint64 samples, int, int) { played = samples; });
    player.Play();
    feed();
    feed();
    const qint64 framesBefore = mixer.FramesPlayed();
    QElapsedTimer clock;
    clock.start();
    const double playing = Measure(app, seconds * 1000);
    const double deviceSeconds = double(mixer.FramesPlayed() - framesBefore) / 44100;
    const double wallSeconds = double(clock.nsecsElapsed()) / 1e9;
    player.Stop();

    std::printf("idle null device:      %.3f %% of one core\n", idle);
    std::printf("real-time playback:    %.3f %% of one core (%lld blocks fed, %.1f s played in %d s)\n", playing,
                static_cast<long long>(fed), double(played) / 44100, seconds);
    std::printf("device clock:          %.3f s consumed in %.3f s\n", deviceSeconds, wallSeconds);
    std::printf("playback over idle:    %.3f %% of one core\n", playing - idle);
    return 0;
}
