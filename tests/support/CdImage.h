#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// A generated audio disc image: one BIN file of raw 2352-byte sectors (16-bit little-endian
// stereo at 44100 Hz) and a CUE sheet naming one audio track per tone. Lengths in sectors.
struct CdImageTrack {
    int sectors = 0;
    double frequency = 440.0;
};

struct CdImage {
    QString cuePath;
    QString binPath;
    QVector<QByteArray> pcm; // each track's exact bytes
    QVector<int> startSectors; // from the disc's start, lead-in not counted

    // Three tracks of different tones and odd lengths unless others are given.
    static CdImage Make(const QString &folder, const QVector<CdImageTrack> &tracks = DefaultTracks());
    static QVector<CdImageTrack> DefaultTracks();
};
