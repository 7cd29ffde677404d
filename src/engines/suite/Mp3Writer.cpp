/*
 * Encodes interleaved 16-bit PCM to an MP3 file through LAME. Open builds the encoder and, if LAME
 * wants another rate or the input has more than two channels, puts a libswresample converter in
 * front of it. Write sends samples through both; Finish drains them in the same order and then
 * rewrites the start of the file. Open must succeed before Write or Finish, which use its handle
 * without checking it. Failures leave a text in the shared state and return false.
 */
#include "engines/suite/Mp3Writer.h"

#include "engines/suite/LameSetup.h"
#include "engines/suite/WriteAll.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <optional>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

struct Mp3Writer::Impl {
    lame_t lame = nullptr;
    QFile file;
    std::vector<unsigned char> buffer;
    SwrContext *downmix = nullptr; // input to LAME's rate and at most two channels, when needed
    int inRate = 0, inChannels = 0, lameRate = 0;
    // A copy of the caller's settings, because MakeLame replays them for each handle and Open may
    // need two.
    std::optional<AudioFile2LameEnc::Settings> settings;
    QString errorText;

    // Also cleans up after an Open that failed halfway: the handle may still be null, and swr_free
    // accepts a null context.
    ~Impl() {
        if (lame)
            lame_close(lame);
        swr_free(&downmix);
    }

    // Returns false so that callers can store the text and leave in one statement.
    bool Fail(const QString &text) {
        errorText = text;
        return false;
    }

    // A LAME handle for input at `rate`; forcedOut pins the output rate. Null with the error set.
    lame_t MakeLame(int rate, int forcedOut) {
        // The caller owns the returned handle; the failing paths below close it themselves.
        lame_t l = lame_init();
        if (!l) {
            Fail(QStringLiteral("The MP3 encoder could not be started."));
            return nullptr;
        }
        lame_set_in_samplerate(l, rate);
        lame_set_num_channels(l, std::min(inChannels, 2));
        // With automatic ID3 tags on, LAME could put a tag ahead of the audio. Finish relies on
        // the header frame being at position 0.
        lame_set_write_id3tag_automatic(l, 0);
        if (settings) {
            const QString refused = ApplyLameSettings(l, *settings);
            if (!refused.isEmpty()) {
                Fail(refused);
                lame_close(l);
                return nullptr;
            }
        }
        // Must follow the settings, which may contain a sample rate of their own, and precede
        // lame_init_params, which fixes the configuration.
        if (forcedOut > 0)
            lame_set_out_samplerate(l, forcedOut);
        if (lame_init_params(l) < 0) {
            Fail(QStringLiteral("The MP3 encoder refused its settings for %1 Hz, %2 channels.")
                     .arg(rate)
                     .arg(std::min(inChannels, 2)));
            lame_close(l);
            return nullptr;
        }
        return l;
    }

    // Interleaved s16 input frames to LAME; null data drains the resampler.
    bool Encode(const uint8_t *data, int frames) {
        QByteArray mixed;
        const short *pcm = reinterpret_cast<const short *>(data);
        if (downmix) {
            // An upper limit that includes samples still held in the converter, so the result fits
            // in one call.
            const int room = swr_get_out_samples(downmix, frames);
            // Two bytes per sample and channel: room for 1152 stereo frames is 4608 bytes.
            mixed.resize(qsizetype(std::max(room, 0)) * 2 * std::min(inChannels, 2));
            auto *dst = reinterpret_cast<uint8_t *>(mixed.data());
            const int got = swr_convert(downmix, &dst, room, data ? &data : nullptr, frames);
            frames = std::max(got, 0);
            pcm = reinterpret_cast<const short *>(mixed.constData());
        }
        // The converter may keep short input to itself and give nothing yet; that is not an error.
        if (frames <= 0)
            return true;
        // LAME's stated worst case is 1.25 bytes per frame plus 7200: 1152 frames need 8640 bytes.
        buffer.resize(size_t(frames) * 5 / 4 + 7200);
        // The interleaved call expects two channels, so mono goes through the other one with the
        // same samples as left and right.
        const int n = std::min(inChannels, 2) == 2
                          ? lame_encode_buffer_interleaved(lame, const_cast<short *>(pcm), frames,
                                                           buffer.data(), int(buffer.size()))
                          : lame_encode_buffer(lame, pcm, pcm, frames, buffer.data(), int(buffer.size()));
        if (n < 0)
            return Fail(QStringLiteral("the MP3 encoder stopped with code %1").arg(n));
        // 0 bytes is normal, as LAME collects input until a frame is complete.
        if (n > 0 && !WriteAll(file, reinterpret_cast<const char *>(buffer.data()), n))
            return Fail(file.errorString());
        return true;
    }
};

Mp3Writer::Mp3Writer() : d(new Impl) {}
Mp3Writer::~Mp3Writer() = default;

bool Mp3Writer::Open(const QString &path, const AudioFile2LameEnc::Settings *settings, int inRate, int inChannels) {
    d->inRate = inRate;
    d->inChannels = inChannels;
    if (settings)
        d->settings = *settings;
    // This first handle, with no forced rate, shows which output rate LAME settles on.
    d->lame = d->MakeLame(inRate, 0);
    if (!d->lame)
        return false;
    d->lameRate = lame_get_out_samplerate(d->lame);
    // With 44100 Hz input and "--resample 32", the first handle reports 32000. The second is built
    // with 32000 on both sides, leaving the conversion to swresample.
    if (d->lameRate != inRate) {
        lame_close(d->lame);
        // The old handle is closed first; if MakeLame fails, null replaces the stale pointer and
        // the destructor does not close it again.
        d->lame = d->MakeLame(d->lameRate, d->lameRate);
        if (!d->lame)
            return false;
    }
    if (inChannels > 2 || d->lameRate != inRate) {
        AVChannelLayout from{}, to{};
        av_channel_layout_default(&from, inChannels);
        av_channel_layout_default(&to, std::min(inChannels, 2));
        const int r = swr_alloc_set_opts2(&d->downmix, &to, AV_SAMPLE_FMT_S16, d->lameRate, &from,
                                          AV_SAMPLE_FMT_S16, inRate, 0, nullptr);
        av_channel_layout_uninit(&from);
        av_channel_layout_uninit(&to);
        if (r < 0 || swr_init(d->downmix) < 0)
            return d->Fail(QStringLiteral("The input format cannot be converted for the MP3 encoder."));
    }
    // The file is opened last, so settings the encoder refuses do not empty an existing file.
    d->file.setFileName(path);
    // Unbuffered: a failed write then carries the system's reason (a buffered QFile may
    // report a short write with no reason at all).
    if (!d->file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return d->Fail(QStringLiteral("%1 cannot be created: %2").arg(QDir::toNativeSeparators(path), d->file.errorString()));
    return true;
}

// `frames` counts samples per channel, not single values.
bool Mp3Writer::Write(const int16_t *pcm, int frames) {
    return d->Encode(reinterpret_cast<const uint8_t *>(pcm), frames);
}

bool Mp3Writer::Finish() {
    // The converter's tail has to reach LAME before LAME itself is flushed, or the end of the
    // audio would be lost.
    if (d->downmix && !d->Encode(nullptr, 0))
        return false;
    d->buffer.resize(7200);
    const int n = lame_encode_flush(d->lame, d->buffer.data(), int(d->buffer.size()));
    if (n > 0 && !WriteAll(d->file, reinterpret_cast<const char *>(d->buffer.data()), n))
        return d->Fail(d->file.errorString());
    if (lame_get_bWriteVbrTag(d->lame)) {
        // The first frame was left blank by LAME for the VBR header; fill it in now.
        unsigned char tag[2880];
        const size_t size = lame_get_lametag_frame(d->lame, tag, sizeof tag);
        // LAME returns the size it needs when the array is too small, without filling it, so a
        // larger size must not be written.
        if (size > 0 && size <= sizeof tag &&
            (!d->file.seek(0) || !WriteAll(d->file, reinterpret_cast<const char *>(tag), qint64(size))))
            return d->Fail(d->file.errorString());
    }
    if (!d->file.flush())
        return d->Fail(d->file.errorString());
    d->file.close();
    // Closing can fail too, so the error state is read once more afterwards.
    if (d->file.error() != QFileDevice::NoError)
        return d->Fail(d->file.errorString());
    return true;
}

QString Mp3Writer::ErrorText() const { return d->errorText; }
