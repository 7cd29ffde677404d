#pragma once

#include <QByteArray>
#include <memory>
#include <vector>

// Conversions between the components' 16-bit PCM and the mixer's float32 stereo. Both keep
// resampler state from one block to the next, so a stream of blocks converts without clicks.
// They run on the feeding threads, never on the audio thread. 16-bit values convert to float
// and back unchanged when no resampling is involved (x / 32768 and back).

class Resampler;

// 16-bit interleaved PCM at (rate, channels) -> float stereo at the mixer rate.
class PcmToMixer {
public:
    PcmToMixer();
    ~PcmToMixer();
    // Drops the resampler state. Throws TunviraError on an unusable format.
    void Configure(int inRate, int inChannels, int mixerRate);
    int InRate() const { return m_inRate; }
    int InChannels() const { return m_inChannels; }
    // Appends the converted frames of `pcm` (trailing partial frame ignored) to `out`.
    // Returns the input frames taken.
    int Convert(const QByteArray &pcm, std::vector<float> &out);
    // Appends what the resampler still holds (at the end of the data).
    void Flush(std::vector<float> &out);

private:
    int m_inRate = 0;
    int m_inChannels = 0;
    std::unique_ptr<Resampler> m_resampler;
    std::vector<float> m_stereo;
};

// Float stereo at the mixer rate -> 16-bit interleaved PCM at (rate, channels).
class MixerToPcm {
public:
    MixerToPcm();
    ~MixerToPcm();
    void Configure(int mixerRate, int outRate, int outChannels);
    // Appends the converted samples of `frames` stereo frames to `out`.
    void Convert(const float *frames, int count, QByteArray &out);

private:
    int m_outChannels = 0;
    std::unique_ptr<Resampler> m_resampler;
    std::vector<float> m_resampled;
};
