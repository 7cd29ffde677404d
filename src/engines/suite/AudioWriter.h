#pragma once

#include <QString>
#include <cstdint>

// One output format's encoder and file. Each writer is opened by its own Open (with the
// settings only it understands) and then fed interleaved 16-bit frames of the input format it
// was opened with. A false return leaves ErrorText() saying why; a writer destroyed without
// Finish() leaves whatever it wrote so far and releases everything.
class AudioWriter {
public:
    virtual ~AudioWriter() = default;
    // `frames` frames of interleaved s16 input.
    virtual bool Write(const int16_t *pcm, int frames) = 0;
    // Flushes the encoder and writes headers and trailers; the file is closed after it.
    virtual bool Finish() = 0;
    virtual QString ErrorText() const = 0;
};
