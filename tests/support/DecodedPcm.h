#pragma once

#include "engines/suite/AudioFile2.h"

#include <QByteArray>
#include <QString>

// Every sample of an audio file as our reader decodes it (16-bit PCM). Header-only: only test
// programs that link the audio suite include it.
inline QByteArray DecodedPcm(const QString &path) {
    AudioFile2 in;
    in.OpenForReading(path, 0, 1);
    QByteArray all;
    for (AudioBlock b = in.ReadData(1 << 15); !b.isEmpty(); b = in.ReadData(1 << 15))
        all += b;
    return all;
}
