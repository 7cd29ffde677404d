#pragma once

#include <QString>

// What the tag editor shows of a file's audio, as FFmpeg (the reader that plays the file)
// sees it.
struct AudioFacts {
    int frequency = 0, bitrate = 0, channels = 0, bitsPerSample = 0, formatTag = 0;
    qint64 duration = 0, samples = 0; // ms; sample frames
    QString formatString;
};

// False, with the facts left empty, when FFmpeg cannot open the file. `wav` keeps the
// WAVE format tag the file states rather than the codec's usual one.
bool ReadAudioFacts(const QString &path, bool wav, AudioFacts *facts);
