#pragma once

#include "engines/suite/AudioFile2LameEnc.h"
#include "engines/suite/AudioWriter.h"

#include <memory>

// Writes MP3 with LAME. Input of more than two channels is mixed down, and input at a rate
// MPEG cannot carry is resampled with libswresample rather than by LAME, whose own resampler
// delays the signal by more than its gapless header accounts for.
class Mp3Writer : public AudioWriter {
public:
    Mp3Writer();
    ~Mp3Writer() override;
    Mp3Writer(const Mp3Writer &) = delete;
    Mp3Writer &operator=(const Mp3Writer &) = delete;

    // `settings` may be null (LAME's defaults); it is read here only. False with ErrorText().
    bool Open(const QString &path, const AudioFile2LameEnc::Settings *settings, int inRate, int inChannels);
    bool Write(const int16_t *pcm, int frames) override;
    // Also fills in the VBR header frame LAME left blank at the start.
    bool Finish() override;
    QString ErrorText() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
