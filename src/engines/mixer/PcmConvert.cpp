/*
 * Converts audio between 16-bit interleaved PCM and float stereo, one class for each direction.
 * Configure comes first: it checks the format and builds a Resampler only when the two rates
 * differ; until then Convert returns without output. Convert appends to the caller's buffer,
 * passing through a member buffer when it resamples. Nothing here locks, so one object serves one
 * stream on one thread at a time.
 */
#include "engines/mixer/PcmConvert.h"

#include "core/TunviraError.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <QtEndian>

// Float stereo rate conversion; absent (null) when the rates match.
class Resampler {
public:
    Resampler(int inRate, int outRate) : m_inRate(inRate), m_outRate(outRate) {
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&m_swr, &stereo, AV_SAMPLE_FMT_FLT, outRate, &stereo, AV_SAMPLE_FMT_FLT,
                                inRate, 0, nullptr) < 0 ||
            swr_init(m_swr) < 0) {
            // The destructor does not run when a constructor throws, so the context is freed here.
            swr_free(&m_swr);
            throw TunviraError(QStringLiteral("Cannot convert audio from %1 Hz to %2 Hz").arg(inRate).arg(outRate));
        }
    }
    ~Resampler() { swr_free(&m_swr); }

    // frames == 0 with in == nullptr drains the resampler.
    void Run(const float *in, int frames, std::vector<float> &out) {
        // An upper bound that includes audio still buffered inside swresample; out grows to it and
        // is cut back below to what was written.
        const int room = swr_get_out_samples(m_swr, frames) + 16;
        const size_t old = out.size();
        out.resize(old + size_t(room) * 2);
        uint8_t *dst = reinterpret_cast<uint8_t *>(out.data() + old);
        const uint8_t *src = reinterpret_cast<const uint8_t *>(in);
        // A null input array, not an array holding a null pointer, is what asks swresample to
        // flush.
        const int got = swr_convert(m_swr, &dst, room, in ? &src : nullptr, frames);
        // A negative result is an error and counts as zero frames, which gives out its old length
        // back.
        out.resize(old + size_t(std::max(got, 0)) * 2);
    }

private:
    int m_inRate;
    int m_outRate;
    SwrContext *m_swr = nullptr;
};

PcmToMixer::PcmToMixer() = default;
PcmToMixer::~PcmToMixer() = default;

void PcmToMixer::Configure(int inRate, int inChannels, int mixerRate) {
    // Checked before a member changes, so a refused format leaves the previous configuration
    // working.
    if (inRate < 1000 || inRate > 768000 || inChannels < 1 || inChannels > 32)
        throw TunviraError(QStringLiteral("Unsupported audio format: %1 Hz, %2 channels").arg(inRate).arg(inChannels));
    m_inRate = inRate;
    m_inChannels = inChannels;
    m_resampler.reset();
    if (inRate != mixerRate)
        m_resampler = std::make_unique<Resampler>(inRate, mixerRate);
}

int PcmToMixer::Convert(const QByteArray &pcm, std::vector<float> &out) {
    if (m_inChannels <= 0)
        return 0;
    // Two bytes a sample: 10 bytes of stereo give 2 frames and the last 2 bytes are dropped.
    const int frames = int(pcm.size() / (2 * m_inChannels));
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    // With no resampler the samples go straight behind what out already holds; otherwise m_stereo
    // is overwritten from its start.
    std::vector<float> &stereo = m_resampler ? m_stereo : out;
    const size_t base = m_resampler ? 0 : out.size();
    stereo.resize(base + size_t(frames) * 2);
    float *d = stereo.data() + base;
    constexpr float k = 1.0f / 32768.0f;
    for (int i = 0; i < frames; ++i, s += m_inChannels) {
        const qint16 left = qFromLittleEndian(s[0]);
        // Mono is doubled to both sides; of more than two channels the first two are used.
        const qint16 right = m_inChannels > 1 ? qFromLittleEndian(s[1]) : left;
        d[2 * i] = left * k;
        d[2 * i + 1] = right * k;
    }
    if (m_resampler)
        m_resampler->Run(m_stereo.data(), frames, out);
    return frames;
}

void PcmToMixer::Flush(std::vector<float> &out) {
    if (m_resampler)
        m_resampler->Run(nullptr, 0, out);
}

MixerToPcm::MixerToPcm() = default;
MixerToPcm::~MixerToPcm() = default;

void MixerToPcm::Configure(int mixerRate, int outRate, int outChannels) {
    if (outRate < 1000 || outRate > 768000 || outChannels < 1 || outChannels > 32)
        throw TunviraError(QStringLiteral("Unsupported audio format: %1 Hz, %2 channels").arg(outRate).arg(outChannels));
    m_outChannels = outChannels;
    m_resampler.reset();
    if (outRate != mixerRate)
        m_resampler = std::make_unique<Resampler>(mixerRate, outRate);
}

void MixerToPcm::Convert(const float *frames, int count, QByteArray &out) {
    if (m_outChannels <= 0 || count <= 0)
        return;
    const float *src = frames;
    if (m_resampler) {
        // Run appends, so the previous block has to go first.
        m_resampled.clear();
        m_resampler->Run(frames, count, m_resampled);
        src = m_resampled.data();
        count = int(m_resampled.size() / 2);
    }
    const qsizetype old = out.size();
    out.resize(old + qsizetype(count) * m_outChannels * 2);
    auto *d = reinterpret_cast<qint16 *>(out.data() + old);
    auto toPcm = [](float v) {
        // Clamped before narrowing: 1.0 scales to 32768, which does not fit and becomes 32767.
        return qint16(std::clamp(std::lrint(double(v) * 32768.0), -32768L, 32767L));
    };
    for (int i = 0; i < count; ++i, d += m_outChannels) {
        const float l = src[2 * i], r = src[2 * i + 1];
        if (m_outChannels == 1) {
            // The average cannot exceed the louder side: 0.5 and 0.25 give 0.375, stored as 12288.
            d[0] = qToLittleEndian(toPcm((l + r) * 0.5f));
            continue;
        }
        d[0] = qToLittleEndian(toPcm(l));
        d[1] = qToLittleEndian(toPcm(r));
        for (int c = 2; c < m_outChannels; ++c)
            d[c] = 0;
    }
}
