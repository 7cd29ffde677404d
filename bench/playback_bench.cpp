// Plays a file the way the library does (TrackPlayer: decoder blocks of 200 ms into the block
// player) on the null device at real-time pace, from start to the end of the track, then
// exits. bench/playback.sh times the whole process against `ffmpeg -re` on the same file.
// Prints what was played, so that a run that played nothing or too little is caught:
//   played_seconds=  device_seconds=  wall_seconds=  peak=
//
// Usage: bench_playback FILE
#include "engines/mixer/DeviceMixer.h"
#include "engines/suite/AudioFile2.h"
#include "engines/suite/AudioPlayer2.h"
#include "library/TrackPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <exception>

int main(int argc, char **argv) {
    qputenv("TUNVIRA_AUDIO_DEVICE", "null");
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_playback FILE\n");
        return 2;
    }
    DeviceMixer &mixer = DeviceMixer::Instance();
    QString error;
    if (!mixer.Open(-1, DeviceMixer::kDefaultRate, &error)) {
        std::fprintf(stderr, "cannot open the null device: %s\n", qPrintable(error));
        return 1;
    }
    mixer.SetNullSpeed(1.0);

    TrackPlayer track;
    qint64 played = 0;
    int peak = 0;
    QObject::connect(&track.Player(), &AudioPlayer2::OnTimer, &app, [&](qint64 samples, int left, int right) {
        played = samples;
        peak = std::max({peak, left, right});
    });
    QObject::connect(&track, &TrackPlayer::TrackEnded, &app, &QCoreApplication::quit);
    // A track that never ends is a failure, not a figure.
    QTimer::singleShot(3600 * 1000, &app, [&] { app.exit(1); });
    QElapsedTimer wall;
    wall.start();
    const qint64 framesBefore = mixer.FramesPlayed();
    try {
        track.StartTrack(QString::fromLocal8Bit(argv[1]), 0);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot play %s: %s\n", argv[1], e.what());
        return 1;
    }
    const int rate = track.File().GetSampleRate();
    if (app.exec() != 0 || rate <= 0) {
        std::fprintf(stderr, "the track did not play to its end\n");
        return 1;
    }
    std::printf("played_seconds=%.3f\n", double(played) / rate);
    std::printf("device_seconds=%.3f\n", double(mixer.FramesPlayed() - framesBefore) / mixer.SampleRate());
    std::printf("wall_seconds=%.3f\n", double(wall.nsecsElapsed()) / 1e9);
    std::printf("peak=%d\n", peak);
    return 0;
}
