#pragma once

#include "engines/suite/AudioBlock.h"

#include <QString>
#include <memory>

// Decodes any audio file FFmpeg can read into interleaved 16-bit PCM at the file's rate and
// at most two channels. Positions and lengths count sample frames.
class FfmpegReader {
public:
    FfmpegReader();
    ~FfmpegReader();
    FfmpegReader(const FfmpegReader &) = delete;
    FfmpegReader &operator=(const FfmpegReader &) = delete;

    // False with `error` set, and nothing left open, when the file cannot be decoded.
    bool Open(const QString &path, QString *error);
    void Close();
    bool IsOpen() const;
    // At most `frames` frames; empty at the end.
    AudioBlock Read(int frames);
    // Lands on `frame` exactly: decoding starts before it and the frames ahead are dropped.
    void Seek(qint64 frame);
    int Rate() const;
    int Channels() const;
    qint64 Length() const; // 0 when the file does not say

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
