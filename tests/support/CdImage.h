#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// A generated audio disc image: one BIN file of raw 2352-byte sectors (16-bit little-endian
// stereo at 44100 Hz) and a CUE sheet naming one audio track per tone. Lengths in sectors.
struct CdImageTrack {
    CdImageTrack(int sectors = 0, double frequency = 440.0) : sectors(sectors), frequency(frequency) {}
    int sectors;
    double frequency;
    QString title, performer; // CD-Text in the sheet when set (Latin-1, as CD-Text is)
};

struct CdImage {
    QString cuePath;
    QString binPath;
    QVector<QByteArray> pcm; // each track's exact bytes
    QVector<int> startSectors; // from the disc's start, lead-in not counted

    // Three tracks of different tones and odd lengths unless others are given.
    // `album` and `albumArtist` become the disc's CD-Text when set.
    static CdImage Make(const QString &folder, const QVector<CdImageTrack> &tracks = DefaultTracks(),
                        const QString &album = {}, const QString &albumArtist = {});
    static QVector<CdImageTrack> DefaultTracks();
};
