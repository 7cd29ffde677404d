/*
 * Encodes interleaved 16-bit PCM into an Ogg Vorbis file. Open() sets up the encoder, adds a
 * resampler if the input format differs, and writes the header pages; Write() cuts the input into
 * slices for Feed(), which fills libvorbis's analysis buffer, and Drain() turns finished blocks
 * into packets and full pages. Finish() empties both the resampler and the encoder, so without it
 * the end of the audio stays in memory. The state lives in Impl, and a step that fails returns
 * false with its text in Impl::error.
 */
#include "engines/suite/VorbisWriter.h"

#include "engines/suite/WriteAll.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {

// Input frames handed to the encoder at a time. libvorbis moves what is left in its buffer down
// after every block it takes out, so a buffer much longer than a block costs more than it saves.
constexpr int kFeedFrames = 4096;

// Vorbis channel c is channel kVorbisOrder[n - 1][c] of the default layout for n channels
// (Vorbis puts the centre second and the LFE last).
constexpr int kVorbisOrder[8][8] = {
    {0},
    {0, 1},
    {0, 2, 1},
    {0, 1, 2, 3},
    {0, 2, 1, 3, 4},
    {0, 2, 1, 4, 5, 3},
    {0, 2, 1, 5, 6, 4, 3},
    {0, 2, 1, 6, 7, 4, 5, 3},
};

// Sets vi up for the format; 0 or libvorbis's error code.
int SetUp(vorbis_info *vi, const VorbisFormat &f) {
    int r;
    // A quality of 0 or more wins over the bitrates: 400 gives 0.4, and 1500 is clamped to 1.0.
    // With neither a quality nor a nominal bitrate, VBR at 0.3 is the fallback.
    if (f.quality >= 0 || f.kbps <= 0) {
        const float q = f.quality >= 0 ? std::clamp(f.quality, 0, 1000) / 1000.0f : 0.3f;
        r = vorbis_encode_setup_vbr(vi, f.channels, f.rate, q);
    } else {
        // -1 tells libvorbis there is no limit on that side; a limit of 96 becomes 96000 bit/s.
        const long lo = f.minKbps > 0 ? long(f.minKbps) * 1000 : -1;
        const long hi = f.maxKbps > 0 ? long(f.maxKbps) * 1000 : -1;
        r = vorbis_encode_setup_managed(vi, f.channels, f.rate, hi, long(f.kbps) * 1000, lo);
        // Without limits only the average matters: leave the slow bit reservoir off.
        if (r == 0 && lo < 0 && hi < 0)
            r = vorbis_encode_ctl(vi, OV_ECTL_RATEMANAGE2_SET, nullptr);
    }
    // Fixes the chosen mode, so the rate management change above has to come before it.
    if (r == 0)
        r = vorbis_encode_setup_init(vi);
    return r;
}

} // namespace

// The libvorbis and libogg structs need a matching clear call, but only once they were
// initialised; the three flags record how far Open() got.
struct VorbisWriter::Impl {
    QFile file;
    QString path;
    vorbis_info vi{};
    vorbis_comment vc{};
    vorbis_dsp_state vd{};
    vorbis_block vb{};
    ogg_stream_state os{};
    bool infoInit = false, dspInit = false, streamInit = false;
    SwrContext *swr = nullptr; // null when the input is already at the output's rate and channels
    int inChannels = 0, outChannels = 0;
    std::vector<float *> planes; // analysis buffer in the resampler's channel order
    QString error;

    ~Impl() { Release(); }

    // Frees in reverse order of setup, because the block refers to the DSP state and that refers
    // to vi. Works after a partial Open() and may be called repeatedly: the flags are reset and
    // swr_free nulls its pointer.
    void Release() {
        if (streamInit)
            ogg_stream_clear(&os);
        if (dspInit) {
            vorbis_block_clear(&vb);
            vorbis_dsp_clear(&vd);
        }
        if (infoInit) {
            vorbis_comment_clear(&vc);
            vorbis_info_clear(&vi);
        }
        streamInit = dspInit = infoInit = false;
        swr_free(&swr);
        if (file.isOpen())
            file.close();
    }

    // The constant false lets callers store the text and leave in one return statement.
    bool Fail(const QString &text) {
        error = text;
        return false;
    }

    bool WritePage(const ogg_page &page) {
        if (!WriteAll(file, reinterpret_cast<const char *>(page.header), page.header_len) ||
            !WriteAll(file, reinterpret_cast<const char *>(page.body), page.body_len))
            return Fail(file.errorString());
        return true;
    }

    // Encodes every block the analysis buffer holds and writes the full pages.
    bool Drain() {
        ogg_packet packet;
        ogg_page page;
        // Blocks pass through the bitrate manager, hence the null packet for vorbis_analysis: one
        // block in may yield no packet yet. Pages not yet full stay in the stream state for a
        // later call or for the flush in Finish().
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            if (vorbis_analysis(&vb, nullptr) != 0 || vorbis_bitrate_addblock(&vb) != 0)
                return Fail(QStringLiteral("the Vorbis encoder stopped"));
            while (vorbis_bitrate_flushpacket(&vd, &packet) == 1) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) > 0)
                    if (!WritePage(page))
                        return false;
            }
        }
        return true;
    }

    // Output is planar float because the analysis buffer is one float array per channel, which
    // lets swr_convert write into it directly. Both layouts are the defaults for their channel
    // counts, the order kVorbisOrder is written against.
    bool OpenResampler(int inRate, const VorbisFormat &format) {
        AVChannelLayout from{}, to{};
        av_channel_layout_default(&from, inChannels);
        av_channel_layout_default(&to, format.channels);
        const int r = swr_alloc_set_opts2(&swr, &to, AV_SAMPLE_FMT_FLTP, format.rate, &from, AV_SAMPLE_FMT_S16,
                                          inRate, 0, nullptr);
        av_channel_layout_uninit(&from);
        av_channel_layout_uninit(&to);
        if (r < 0 || swr_init(swr) < 0)
            return Fail(QStringLiteral("The input format cannot be converted to the output format."));
        return true;
    }

    // Converts input frames straight into the analysis buffer; null pcm empties the resampler.
    bool Feed(const int16_t *pcm, int frames) {
        if (!swr) {
            if (!pcm || frames <= 0)
                return true;
            float **buffer = vorbis_analysis_buffer(&vd, frames);
            // Without a resampler input and output channel counts are equal, so outChannels is
            // also the input stride. With 6 channels, Vorbis channel 1 starts at sample 2, and its
            // frame 10 is sample 2 + 10 * 6 = 62. Scaling maps -32768 to -1.0 and 16384 to 0.5.
            const int *order = kVorbisOrder[outChannels - 1];
            for (int c = 0; c < outChannels; ++c) {
                float *dst = buffer[c];
                const int16_t *src = pcm + order[c];
                for (int i = 0; i < frames; ++i)
                    dst[i] = float(src[qsizetype(i) * outChannels]) * (1.0f / 32768.0f);
            }
            vorbis_analysis_wrote(&vd, frames);
            return Drain();
        }
        // An upper bound that includes samples still held in the resampler; the count really
        // produced is known only after swr_convert.
        const int room = swr_get_out_samples(swr, frames);
        if (room <= 0)
            return true;
        float **buffer = vorbis_analysis_buffer(&vd, room);
        // Here the table is used the other way round: with 6 channels, planes[3] (the LFE) points
        // at buffer[5]. The pointers are set again on every call because libvorbis may move its
        // buffer as it grows.
        for (int c = 0; c < outChannels; ++c)
            planes[kVorbisOrder[outChannels - 1][c]] = buffer[c];
        const auto *in = reinterpret_cast<const uint8_t *>(pcm);
        const int got = swr_convert(swr, reinterpret_cast<uint8_t **>(planes.data()), room,
                                    pcm ? &in : nullptr, frames);
        if (got < 0)
            return Fail(QStringLiteral("the input cannot be converted"));
        // Zero would tell the encoder the stream has ended.
        if (got > 0)
            vorbis_analysis_wrote(&vd, got);
        return Drain();
    }
};

VorbisWriter::VorbisWriter() : d(new Impl) {}
VorbisWriter::~VorbisWriter() = default;

bool VorbisWriter::Accepts(const VorbisFormat &format) {
    if (format.channels < 1 || format.channels > 8 || format.rate <= 0)
        return false;
    // Runs the real setup on a throwaway vorbis_info, so the answer matches what Open() will get
    // from SetUp(). The channel check above also keeps the count within the rows of kVorbisOrder.
    vorbis_info vi;
    vorbis_info_init(&vi);
    const bool ok = SetUp(&vi, format) == 0;
    vorbis_info_clear(&vi);
    return ok;
}

bool VorbisWriter::Open(const QString &path, const VorbisFormat &format, int inRate, int inChannels) {
    // Drops whatever an earlier Open() left, so one writer can be used for several files in turn.
    d->Release();
    d->error.clear();
    d->path = path;
    if (format.channels < 1 || format.channels > 8 || format.rate <= 0)
        return d->Fail(QStringLiteral("The output format %1 Hz, %2 channels is not possible.")
                           .arg(format.rate)
                           .arg(format.channels));
    vorbis_info_init(&d->vi);
    vorbis_comment_init(&d->vc);
    d->infoInit = true;
    if (SetUp(&d->vi, format) != 0)
        return d->Fail(QStringLiteral("The Vorbis encoder refused %1 Hz, %2 channels at these settings.")
                           .arg(format.rate)
                           .arg(format.channels));

    d->inChannels = inChannels;
    d->outChannels = format.channels;
    d->planes.assign(size_t(format.channels), nullptr);
    if (inRate != format.rate || inChannels != format.channels) {
        if (!d->OpenResampler(inRate, format))
            return false;
    }


    if (vorbis_analysis_init(&d->vd, &d->vi) != 0)
        return d->Fail(QStringLiteral("The Vorbis encoder could not be started."));
    vorbis_block_init(&d->vd, &d->vb);
    d->dspInit = true;
    // The serial number identifies the logical stream in its pages; a random one makes a clash
    // unlikely when Ogg files are joined. The mask keeps it non-negative.
    ogg_stream_init(&d->os, int(QRandomGenerator::global()->generate() & 0x7fffffff));
    d->streamInit = true;

    d->file.setFileName(path);
    if (!d->file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return d->Fail(QStringLiteral("%1 cannot be created: %2")
                           .arg(QDir::toNativeSeparators(path), d->file.errorString()));

    ogg_packet id, comment, codebooks;
    vorbis_analysis_headerout(&d->vd, &d->vc, &id, &comment, &codebooks);
    ogg_stream_packetin(&d->os, &id);
    ogg_stream_packetin(&d->os, &comment);
    ogg_stream_packetin(&d->os, &codebooks);
    // The audio has to start on a page of its own.
    ogg_page page;
    while (ogg_stream_flush(&d->os, &page) > 0)
        if (!d->WritePage(page))
            return false;
    return true;
}

bool VorbisWriter::Write(const int16_t *pcm, int frames) {
    if (!d->dspInit || !d->file.isOpen())
        return d->Fail(QStringLiteral("the file is not open"));
    if (!pcm || frames <= 0)
        return true;
    // 10000 frames go in as 4096, 4096 and 1808.
    for (int at = 0; at < frames; at += kFeedFrames)
        if (!d->Feed(pcm + qsizetype(at) * d->inChannels, std::min(kFeedFrames, frames - at)))
            return false;
    return true;
}

bool VorbisWriter::Finish() {
    if (!d->dspInit || !d->file.isOpen())
        return d->Fail(QStringLiteral("the file is not open"));
    // The resampler's tail has to reach the encoder before the end is declared on the next step.
    if (!d->Feed(nullptr, 0))
        return false;
    // Zero frames marks the end of the stream, so Drain() can then take out the last blocks.
    vorbis_analysis_wrote(&d->vd, 0);
    if (!d->Drain())
        return false;
    // Unlike pageout, flush also emits a page that is only partly filled.
    ogg_page page;
    while (ogg_stream_flush(&d->os, &page) > 0)
        if (!d->WritePage(page))
            return false;
    if (!d->file.flush())
        return d->Fail(d->file.errorString());
    // Closing can itself fail, so the error state is read afterwards.
    d->file.close();
    if (d->file.error() != QFileDevice::NoError)
        return d->Fail(d->file.errorString());
    d->Release();
    return true;
}

QString VorbisWriter::ErrorText() const { return d->error; }
