#pragma once

#include "engines/suite/AudioWriter.h"
#include "engines/suite/OutputFormats.h"

#include <memory>

// Writes WAV and WMA through FFmpeg's encoders and muxers, converting the input to the
// target's rate, channels and sample format on the way.
class FfmpegWriter : public AudioWriter {
public:
    FfmpegWriter();
    ~FfmpegWriter() override;
    FfmpegWriter(const FfmpegWriter &) = delete;
    FfmpegWriter &operator=(const FfmpegWriter &) = delete;

    // Creates the file and writes the container's header; false with ErrorText() set.
    bool Open(const QString &path, const OutputFormats::FfmpegTarget &target, int inRate, int inChannels);
    bool Write(const int16_t *pcm, int frames) override;
    bool Finish() override;
    QString ErrorText() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
