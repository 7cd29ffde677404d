#pragma once

#include "engines/suite/AudioWriter.h"

#include <QString>
#include <cstdint>
#include <memory>

// How a Vorbis stream is encoded. Bitrates in kbit/s.
struct VorbisFormat {
    int rate = 44100, channels = 2;
    int kbps = 128;               // nominal bitrate when quality < 0
    int minKbps = 0, maxKbps = 0; // hard limits around kbps; 0 = none on that side
    int quality = -1;             // 0..1000 = quality VBR (0.0 .. 1.0), bitrates ignored
};

// Writes Vorbis in Ogg with libvorbisenc and libogg, taking interleaved 16-bit PCM in any rate
// and channel count and converting it to the output format on the way. Finish() ends the stream
// (last page, exact length); a writer dropped without it leaves whatever pages were written.
class VorbisWriter : public AudioWriter {
public:
    VorbisWriter();
    ~VorbisWriter() override;
    VorbisWriter(const VorbisWriter &) = delete;
    VorbisWriter &operator=(const VorbisWriter &) = delete;

    // True when the encoder can be set up for the format.
    static bool Accepts(const VorbisFormat &format);

    // Creates the file and writes the stream headers; false with ErrorText() set.
    bool Open(const QString &path, const VorbisFormat &format, int inRate, int inChannels);
    // `frames` interleaved s16 frames of the input format; false with ErrorText() set.
    bool Write(const int16_t *pcm, int frames) override;
    bool Finish() override;
    QString ErrorText() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
