#include "engines/suite/AudioFile2.h"

#include "core/TunviraError.h"
#include "engines/suite/AudioFile2LameEnc.h"
#include "engines/suite/FfmpegInput.h"
#include "engines/suite/LameSetup.h"
#include "engines/suite/VorbisWriter.h"
#include "engines/suite/WriteAll.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

// What each output setting produces.
//
// WAV (SetWaveFormat rate, channels, bits), RIFF WAVE container:
//   bits 8  -> unsigned 8-bit PCM          bits 16 -> signed 16-bit PCM
//   bits 24 -> signed 24-bit PCM           bits 32 -> signed 32-bit PCM
//   bits 2, 3, 4, 5 -> G.726 ADPCM with that many bits per sample, at 8000 Hz mono
//                      (16, 24, 32, 40 kbit/s; the codec's only standard form, so the rate
//                      and channels asked for are replaced)
//   any other bits value -> the file cannot be created (error state set)
//
// WMA (SetWmaProfile 1..47): Windows Media Audio 2 in an ASF container, constant bitrate, at
// the rate and channels of kWmaProfiles. The VBR and lossless profiles have no counterpart in
// that codec; they become the constant bitrate that matches their quality. The encoder's
// floor is 24 kbit/s, so profiles below it (15, 17, 18, 21-38) are written at 24 kbit/s.
//
// OGG (SetOggFormat rate, channels, kbps, minimum, maximum, quality): Vorbis in Ogg, written
// by VorbisWriter (libvorbisenc and libogg).
//   quality 0..1000 (not -1)  -> quality VBR, Vorbis quality = quality / 1000 (0.0 .. 1.0);
//                                the bitrates are ignored
//   quality -1, min = max = 0 -> average bitrate around kbps, no hard limits
//   quality -1, min or max set -> managed bitrate between minimum and maximum around kbps
//   Minimum and maximum of 0..14 are positions in the bitrate list 8, 16, 24, 32, 48, 64, 80,
//   96, 112, 128, 160, 192, 224, 256, 320 kbit/s (as the options store them); larger values
//   are taken as kbit/s.
//
// MP3: LAME with the settings of the AudioFile2LameEnc handed to SetMp3Encoder (LAME's
// defaults without one: 128 kbit/s CBR at the input's rate when MPEG allows it).

namespace {

struct WmaProfile {
    int rate, channels, kbps;
};
// Index = profile number - 1.
constexpr WmaProfile kWmaProfiles[47] = {
    {48000, 2, 192}, {48000, 2, 160}, {48000, 2, 128}, {48000, 2, 96}, {48000, 2, 64},   // 1-5
    {44100, 2, 320}, {44100, 2, 256}, {44100, 2, 192}, {44100, 2, 160}, {44100, 2, 128}, // 6-10
    {44100, 2, 96},  {44100, 2, 80},  {44100, 2, 64},  {44100, 2, 48},  {44100, 2, 32},  // 11-15
    {44100, 1, 48},  {44100, 1, 32},  {44100, 1, 20},                                    // 16-18
    {32000, 2, 48},  {32000, 2, 40},  {32000, 2, 32},  {32000, 1, 20}, {32000, 2, 32},   // 19-23
    {32000, 2, 22},  {22050, 2, 20},  {22050, 1, 20},  {22050, 1, 16},                   // 24-27
    {16000, 2, 20},  {16000, 2, 16},  {16000, 1, 16},  {16000, 1, 12}, {16000, 1, 10},   // 28-32
    {11025, 1, 10},  {11025, 1, 8},   {8000, 2, 12},   {8000, 1, 8},   {8000, 1, 6},     // 33-37
    {8000, 1, 5},                                                                        // 38
    {48000, 2, 192}, {48000, 2, 160},                   // 39-40 VBR quality 98, 90
    {44100, 2, 192}, {44100, 2, 160}, {44100, 2, 128},  // 41-43 VBR quality 98, 90, 75
    {44100, 2, 96},  {44100, 2, 64},  {44100, 2, 48},   // 44-46 VBR quality 50, 25, 10
    {44100, 2, 320},                                    // 47 lossless: the codec's best
};

// FFmpeg's WMA encoder works from 24 kbit/s up; lower profiles are written at that floor.
constexpr int kWmaMinKbps = 24;

constexpr int kOggBitrates[15] = {8, 16, 24, 32, 48, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

// A reader asked for more than this many frames at once gets this many; it keeps one call's
// memory bounded whatever the caller passes.
constexpr int kMaxReadFrames = 1 << 22;
// Packets the decoder may refuse in a row before the file counts as ended.
constexpr int kMaxBadPackets = 500;

int OggKbps(int value) { return value >= 0 && value <= 14 ? kOggBitrates[value] : value; }

QString Native(const QString &path) { return QDir::toNativeSeparators(path); }

struct OggFormat {
    int rate = 44100, channels = 2, kbps = 128, minKbps = 0, maxKbps = 0, quality = -1;
};

// The encoder settings of an OGG format; either limit set makes both hard limits.
VorbisFormat ToVorbis(const OggFormat &f) {
    VorbisFormat v;
    v.rate = f.rate;
    v.channels = f.channels;
    v.kbps = f.kbps;
    v.quality = f.quality >= 0 ? std::min(f.quality, 1000) : -1;
    if (f.minKbps != 0 || f.maxKbps != 0) {
        v.minKbps = OggKbps(f.minKbps);
        v.maxKbps = OggKbps(f.maxKbps);
    }
    return v;
}

} // namespace

struct AudioFile2::Impl {
    // ---- reading
    AVFormatContext *in = nullptr;
    AVCodecContext *dec = nullptr;
    SwrContext *inSwr = nullptr;
    AVChannelLayout inSwrLayout{};
    int inSwrFormat = -1, inSwrRate = 0;
    AVPacket *pkt = nullptr;
    AVFrame *frame = nullptr;
    int stream = -1;
    int rate = 0, channels = 0;
    qint64 length = 0;
    QByteArray pending; // decoded s16 waiting to be handed out
    bool demuxDone = false, decoderDone = false;
    qint64 skipTo = -1; // after a seek: drop decoded frames before this frame
    int badPackets = 0;

    // ---- writing
    enum class Kind { None, Mp3, Ffmpeg, Vorbis } kind = Kind::None;
    QString path;
    int inRate = 0, inChannels = 0; // SetInputFormat; 0 = same as the output
    bool inputFormatGiven = false;
    int wavRate = 44100, wavChannels = 2, wavBits = 16;
    OggFormat ogg;
    int wmaProfile = 10;
    QPointer<AudioFile2LameEnc> mp3Settings;
    QByteArray partial; // bytes of an incomplete input frame
    // LAME
    lame_t lame = nullptr;
    QFile mp3File;
    std::vector<unsigned char> mp3Buffer;
    SwrContext *downmix = nullptr; // input to LAME's rate and at most two channels, when needed
    int lameRate = 0;
    // FFmpeg
    AVFormatContext *out = nullptr;
    AVCodecContext *enc = nullptr;
    AVStream *outStream = nullptr;
    SwrContext *outSwr = nullptr;
    AVAudioFifo *fifo = nullptr;
    AVFrame *encFrame = nullptr;
    AVPacket *encPkt = nullptr;
    int frameSize = 0;
    qint64 nextPts = 0;
    std::vector<uint8_t> convertBuffer;
    // Vorbis
    std::unique_ptr<VorbisWriter> vorbis;

    int errorState = 0;
    QString errorText;
    bool booleanOption = false;

    ~Impl() {
        CloseReader();
        AbandonWriter();
    }

    void SetError(const QString &text) {
        errorState = 1;
        errorText = text;
    }

    // ------------------------------------------------------------------ reading
    void CloseReader() {
        avcodec_free_context(&dec);
        if (in)
            avformat_close_input(&in);
        swr_free(&inSwr);
        av_channel_layout_uninit(&inSwrLayout);
        inSwrFormat = -1;
        av_packet_free(&pkt);
        av_frame_free(&frame);
        pending.clear();
        stream = -1;
        rate = channels = 0;
        length = 0;
        demuxDone = decoderDone = false;
        skipTo = -1;
        badPackets = 0;
    }

    bool OpenReader(const QString &file) {
        QString error;
        in = FfmpegInput::OpenAudio(file, &stream, &error);
        if (!in) {
            SetError(error);
            return false;
        }
        AVStream *st = in->streams[stream];
        const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) {
            SetError(QStringLiteral("%1 uses an audio format that cannot be decoded.").arg(Native(file)));
            return false;
        }
        dec = avcodec_alloc_context3(codec);
        int r = avcodec_parameters_to_context(dec, st->codecpar);
        if (r >= 0) {
            dec->pkt_timebase = st->time_base;
            r = avcodec_open2(dec, codec, nullptr);
        }
        if (r < 0) {
            SetError(QStringLiteral("%1 cannot be decoded (%2).").arg(Native(file), FfmpegInput::ErrorText(r)));
            return false;
        }
        rate = dec->sample_rate > 0 ? dec->sample_rate : st->codecpar->sample_rate;
        channels = std::min(std::max(dec->ch_layout.nb_channels, st->codecpar->ch_layout.nb_channels), 2);
        pkt = av_packet_alloc();
        frame = av_frame_alloc();

        qint64 frames = 0;
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            frames = av_rescale_q(st->duration, st->time_base, AVRational{1, rate});
        else if (in->duration != AV_NOPTS_VALUE && in->duration > 0)
            frames = av_rescale(in->duration, rate, AV_TIME_BASE);
        length = std::max<qint64>(frames, 0);
        return true;
    }

    // Converts the decoded frame to interleaved s16 at (rate, channels) and appends it.
    bool AppendFrame() {
        AVChannelLayout layout{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&layout, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : dec->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&layout, &frame->ch_layout);
        if (layout.nb_channels <= 0 || frame->sample_rate <= 0) {
            av_channel_layout_uninit(&layout);
            return false;
        }
        if (!inSwr || inSwrFormat != frame->format || inSwrRate != frame->sample_rate ||
            av_channel_layout_compare(&inSwrLayout, &layout) != 0) {
            swr_free(&inSwr);
            AVChannelLayout outLayout{};
            av_channel_layout_default(&outLayout, channels);
            int r = swr_alloc_set_opts2(&inSwr, &outLayout, AV_SAMPLE_FMT_S16, rate, &layout,
                                        AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&outLayout);
            if (r < 0 || swr_init(inSwr) < 0) {
                swr_free(&inSwr);
                av_channel_layout_uninit(&layout);
                return false;
            }
            av_channel_layout_uninit(&inSwrLayout);
            av_channel_layout_copy(&inSwrLayout, &layout);
            inSwrFormat = frame->format;
            inSwrRate = frame->sample_rate;
        }
        av_channel_layout_uninit(&layout);

        const int room = swr_get_out_samples(inSwr, frame->nb_samples);
        if (room <= 0)
            return true;
        const qsizetype unit = 2 * channels;
        const qsizetype old = pending.size();
        pending.resize(old + room * unit);
        auto *dst = reinterpret_cast<uint8_t *>(pending.data() + old);
        const int got = swr_convert(inSwr, &dst, room, const_cast<const uint8_t **>(frame->extended_data),
                                    frame->nb_samples);
        pending.resize(old + std::max(got, 0) * unit);

        if (skipTo >= 0) {
            const qint64 ts = frame->best_effort_timestamp;
            if (ts == AV_NOPTS_VALUE) {
                skipTo = -1;
            } else {
                const AVStream *st = in->streams[stream];
                const qint64 start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
                const qint64 at = av_rescale_q(ts - start, st->time_base, AVRational{1, rate});
                const qint64 have = (pending.size() - old) / unit;
                const qint64 drop = std::clamp<qint64>(skipTo - at, 0, have);
                pending.remove(old, drop * unit);
                if (drop < have)
                    skipTo = -1;
            }
        }
        return true;
    }

    // Decodes until some audio was added; false at the end of the stream.
    bool DecodeMore() {
        while (!decoderDone) {
            int r = avcodec_receive_frame(dec, frame);
            if (r == 0) {
                AppendFrame();
                av_frame_unref(frame);
                return true;
            }
            if (r == AVERROR_EOF) {
                decoderDone = true;
                break;
            }
            if (r != AVERROR(EAGAIN)) {
                // A decoder that broke down: start it afresh on the next packets.
                if (++badPackets > kMaxBadPackets) {
                    decoderDone = true;
                    break;
                }
                avcodec_flush_buffers(dec);
            }
            if (demuxDone) {
                // Already drained once after the end: nothing more will come.
                decoderDone = true;
                break;
            }
            r = av_read_frame(in, pkt);
            if (r < 0) {
                demuxDone = true;
                if (avcodec_send_packet(dec, nullptr) < 0)
                    decoderDone = true;
                continue;
            }
            if (pkt->stream_index == stream) {
                if (avcodec_send_packet(dec, pkt) < 0 && ++badPackets > kMaxBadPackets)
                    decoderDone = true;
            }
            av_packet_unref(pkt);
        }
        return false;
    }

    void SeekTo(qint64 target) {
        if (!in || rate <= 0)
            return;
        target = std::max<qint64>(target, 0);
        if (length > 0)
            target = std::min(target, length);
        AVStream *st = in->streams[stream];
        const qint64 start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        const qint64 ts = av_rescale_q(target, AVRational{1, rate}, st->time_base) + start;
        int r = avformat_seek_file(in, stream, INT64_MIN, ts, ts, 0);
        if (r < 0)
            r = av_seek_frame(in, stream, start, AVSEEK_FLAG_BACKWARD); // back to the start, then skip
        avcodec_flush_buffers(dec);
        swr_free(&inSwr);
        inSwrFormat = -1;
        pending.clear();
        demuxDone = decoderDone = false;
        badPackets = 0;
        skipTo = target;
    }

    // ------------------------------------------------------------------ writing
    void AbandonWriter() {
        if (lame) {
            lame_close(lame);
            lame = nullptr;
        }
        if (mp3File.isOpen())
            mp3File.close();
        swr_free(&downmix);
        avcodec_free_context(&enc);
        if (out) {
            if (out->pb && !(out->oformat->flags & AVFMT_NOFILE))
                avio_closep(&out->pb);
            avformat_free_context(out);
            out = nullptr;
        }
        outStream = nullptr;
        swr_free(&outSwr);
        if (fifo) {
            av_audio_fifo_free(fifo);
            fifo = nullptr;
        }
        av_frame_free(&encFrame);
        av_packet_free(&encPkt);
        vorbis.reset();
        partial.clear();
        kind = Kind::None;
    }

    // The output rate and channels of the configured format, for a path's extension.
    bool OutputFormat(const QString &ext, int *outRate, int *outChannels) const {
        if (ext == "wav") {
            if (wavBits >= 2 && wavBits <= 5) {
                *outRate = 8000;
                *outChannels = 1;
            } else {
                *outRate = wavRate;
                *outChannels = wavChannels;
            }
        } else if (ext == "wma") {
            const WmaProfile &p = kWmaProfiles[std::clamp(wmaProfile, 1, 47) - 1];
            *outRate = p.rate;
            *outChannels = p.channels;
        } else if (ext == "ogg") {
            *outRate = ogg.rate;
            *outChannels = ogg.channels;
        } else if (ext == "mp3") {
            *outRate = 44100;
            *outChannels = 2;
        } else {
            return false;
        }
        return true;
    }

    // A LAME handle for input at `rate`; forcedOut pins the output rate. Null with the error set.
    lame_t MakeLame(int rate, int forcedOut) {
        lame_t l = lame_init();
        if (!l) {
            SetError(QStringLiteral("The MP3 encoder could not be started."));
            return nullptr;
        }
        lame_set_in_samplerate(l, rate);
        lame_set_num_channels(l, std::min(inChannels, 2));
        lame_set_write_id3tag_automatic(l, 0);
        if (mp3Settings) {
            const QString refused = ApplyLameSettings(l, mp3Settings->Values());
            if (!refused.isEmpty()) {
                SetError(refused);
                lame_close(l);
                return nullptr;
            }
        }
        if (forcedOut > 0)
            lame_set_out_samplerate(l, forcedOut);
        if (lame_init_params(l) < 0) {
            SetError(QStringLiteral("The MP3 encoder refused its settings for %1 Hz, %2 channels.")
                         .arg(rate)
                         .arg(std::min(inChannels, 2)));
            lame_close(l);
            return nullptr;
        }
        return l;
    }

    bool CreateMp3() {
        lame = MakeLame(inRate, 0);
        if (!lame)
            return false;
        // LAME's own resampler delays the signal by more than its gapless header accounts for;
        // resample with libswresample instead and let LAME encode at its output rate.
        lameRate = lame_get_out_samplerate(lame);
        if (lameRate != inRate) {
            lame_close(lame);
            lame = MakeLame(lameRate, lameRate);
            if (!lame)
                return false;
        }
        if (inChannels > 2 || lameRate != inRate) {
            AVChannelLayout from{}, to{};
            av_channel_layout_default(&from, inChannels);
            av_channel_layout_default(&to, std::min(inChannels, 2));
            const int r = swr_alloc_set_opts2(&downmix, &to, AV_SAMPLE_FMT_S16, lameRate, &from,
                                              AV_SAMPLE_FMT_S16, inRate, 0, nullptr);
            av_channel_layout_uninit(&from);
            av_channel_layout_uninit(&to);
            if (r < 0 || swr_init(downmix) < 0) {
                SetError(QStringLiteral("The input format cannot be converted for the MP3 encoder."));
                return false;
            }
        }
        mp3File.setFileName(path);
        // Unbuffered: a failed write then carries the system's reason (a buffered QFile may
        // report a short write with no reason at all).
        if (!mp3File.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            SetError(QStringLiteral("%1 cannot be created: %2").arg(Native(path), mp3File.errorString()));
            return false;
        }
        kind = Kind::Mp3;
        return true;
    }

    bool CreateFfmpeg(const QString &ext) {
        const char *muxer = ext == "wav" ? "wav" : "asf";
        const AVCodec *codec = nullptr;
        int outRate = 0, outChannels = 0;
        OutputFormat(ext, &outRate, &outChannels);

        AVSampleFormat sampleFormat = AV_SAMPLE_FMT_S16;
        int rawBits = 0;
        if (ext == "wav") {
            AVCodecID id = AV_CODEC_ID_NONE;
            switch (wavBits) {
            case 8: id = AV_CODEC_ID_PCM_U8; sampleFormat = AV_SAMPLE_FMT_U8; break;
            case 16: id = AV_CODEC_ID_PCM_S16LE; break;
            case 24: id = AV_CODEC_ID_PCM_S24LE; sampleFormat = AV_SAMPLE_FMT_S32; rawBits = 24; break;
            case 32: id = AV_CODEC_ID_PCM_S32LE; sampleFormat = AV_SAMPLE_FMT_S32; break;
            case 2: case 3: case 4: case 5: id = AV_CODEC_ID_ADPCM_G726; break;
            default: break;
            }
            if (id == AV_CODEC_ID_NONE) {
                SetError(QStringLiteral("WAV files cannot be written with %1 bits per sample.").arg(wavBits));
                return false;
            }
            codec = avcodec_find_encoder(id);
        } else if (ext == "wma") {
            codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
            sampleFormat = AV_SAMPLE_FMT_FLTP;
        }
        if (!codec) {
            SetError(QStringLiteral("No encoder for .%1 files is available.").arg(ext));
            return false;
        }
        if (outRate <= 0 || outRate > 384000 || outChannels < 1 || outChannels > 8) {
            SetError(QStringLiteral("The output format %1 Hz, %2 channels is not possible.").arg(outRate).arg(outChannels));
            return false;
        }

        int r = avformat_alloc_output_context2(&out, nullptr, muxer, nullptr);
        if (r < 0 || !out) {
            SetError(QStringLiteral("The .%1 container cannot be written.").arg(ext));
            return false;
        }
        enc = avcodec_alloc_context3(codec);
        enc->sample_rate = outRate;
        av_channel_layout_default(&enc->ch_layout, outChannels);
        enc->sample_fmt = sampleFormat;
        enc->time_base = AVRational{1, outRate};
        if (rawBits)
            enc->bits_per_raw_sample = rawBits;
        if (ext == "wav" && wavBits <= 5)
            enc->bit_rate = qint64(wavBits) * outRate;
        if (ext == "wma")
            enc->bit_rate = qint64(std::max(kWmaProfiles[std::clamp(wmaProfile, 1, 47) - 1].kbps, kWmaMinKbps)) * 1000;
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        r = avcodec_open2(enc, codec, nullptr);
        if (r < 0) {
            SetError(QStringLiteral("The encoder refused the output format (%1).").arg(FfmpegInput::ErrorText(r)));
            return false;
        }
        outStream = avformat_new_stream(out, nullptr);
        if (!outStream || avcodec_parameters_from_context(outStream->codecpar, enc) < 0) {
            SetError(QStringLiteral("The output stream cannot be set up."));
            return false;
        }
        outStream->time_base = enc->time_base;

        AVChannelLayout inLayout{};
        av_channel_layout_default(&inLayout, inChannels);
        r = swr_alloc_set_opts2(&outSwr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &inLayout,
                                AV_SAMPLE_FMT_S16, inRate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (r < 0 || swr_init(outSwr) < 0) {
            SetError(QStringLiteral("The input format cannot be converted to the output format."));
            return false;
        }
        frameSize = enc->frame_size > 0 ? enc->frame_size : 4096;
        fifo = av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, frameSize * 2);
        encFrame = av_frame_alloc();
        encPkt = av_packet_alloc();
        encFrame->nb_samples = frameSize;
        encFrame->format = enc->sample_fmt;
        encFrame->sample_rate = enc->sample_rate;
        av_channel_layout_copy(&encFrame->ch_layout, &enc->ch_layout);
        if (!fifo || av_frame_get_buffer(encFrame, 0) < 0) {
            SetError(QStringLiteral("Out of memory."));
            return false;
        }

        const QByteArray url = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
        r = avio_open(&out->pb, url.constData(), AVIO_FLAG_WRITE);
        if (r < 0) {
            SetError(QStringLiteral("%1 cannot be created (%2).").arg(Native(path), FfmpegInput::ErrorText(r)));
            return false;
        }
        r = avformat_write_header(out, nullptr);
        if (r < 0) {
            SetError(QStringLiteral("%1 cannot be written (%2).").arg(Native(path), FfmpegInput::ErrorText(r)));
            return false;
        }
        nextPts = 0;
        kind = Kind::Ffmpeg;
        return true;
    }

    bool CreateVorbis() {
        vorbis = std::make_unique<VorbisWriter>();
        if (!vorbis->Open(path, ToVorbis(ogg), inRate, inChannels)) {
            SetError(vorbis->ErrorText());
            return false;
        }
        kind = Kind::Vorbis;
        return true;
    }

    void WriteFailed(const QString &what) {
        const QString text = QStringLiteral("Writing %1 failed: %2").arg(Native(path), what);
        SetError(text);
        throw TunviraError(text);
    }

    // Sends `frames` samples from the FIFO (or a flush with null) to the encoder and muxes the
    // packets that come out.
    void Encode(AVFrame *f) {
        int r = avcodec_send_frame(enc, f);
        if (r < 0 && r != AVERROR_EOF)
            WriteFailed(FfmpegInput::ErrorText(r));
        while (true) {
            r = avcodec_receive_packet(enc, encPkt);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            if (r < 0)
                WriteFailed(FfmpegInput::ErrorText(r));
            av_packet_rescale_ts(encPkt, enc->time_base, outStream->time_base);
            encPkt->stream_index = outStream->index;
            r = av_interleaved_write_frame(out, encPkt);
            if (r < 0)
                WriteFailed(FfmpegInput::ErrorText(r));
        }
    }

    void EncodeFromFifo(bool final) {
        const bool shortLast = enc->codec->capabilities &
                               (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
        while (av_audio_fifo_size(fifo) >= frameSize || (final && av_audio_fifo_size(fifo) > 0)) {
            const int have = std::min(av_audio_fifo_size(fifo), frameSize);
            const int n = (have < frameSize && !shortLast) ? frameSize : have;
            // One frame buffer serves the whole file (Vorbis takes 64 samples a frame, so a
            // fresh buffer per frame would cost more than the copy).
            if (av_frame_make_writable(encFrame) < 0)
                WriteFailed(QStringLiteral("out of memory"));
            encFrame->nb_samples = n;
            if (n > have) // the codec needs whole frames: pad the last with silence
                av_samples_set_silence(encFrame->extended_data, have, n - have,
                                       enc->ch_layout.nb_channels, enc->sample_fmt);
            av_audio_fifo_read(fifo, reinterpret_cast<void **>(encFrame->extended_data), have);
            encFrame->pts = nextPts;
            nextPts += n;
            Encode(encFrame);
        }
    }

    // Converts interleaved s16 input frames into the FIFO; null input flushes the resampler.
    void FeedFfmpeg(const uint8_t *data, int frames) {
        const int room = swr_get_out_samples(outSwr, frames);
        if (room <= 0)
            return;
        // The conversion buffer is kept between calls; it only grows to the largest block.
        const int nch = enc->ch_layout.nb_channels;
        const int bytesPerSample = av_get_bytes_per_sample(enc->sample_fmt);
        const bool planar = av_sample_fmt_is_planar(enc->sample_fmt);
        const size_t planeBytes = size_t(room) * bytesPerSample * (planar ? 1 : nch);
        if (convertBuffer.size() < planeBytes * (planar ? nch : 1))
            convertBuffer.resize(planeBytes * (planar ? nch : 1));
        std::vector<uint8_t *> planes(planar ? nch : 1);
        for (size_t i = 0; i < planes.size(); ++i)
            planes[i] = convertBuffer.data() + i * planeBytes;
        const uint8_t *src[1] = {data};
        const int got = swr_convert(outSwr, planes.data(), room, data ? src : nullptr, frames);
        if (got > 0)
            av_audio_fifo_write(fifo, reinterpret_cast<void **>(planes.data()), got);
        EncodeFromFifo(false);
    }

    // Interleaved s16 input frames to LAME; null data drains the resampler.
    void WriteMp3(const uint8_t *data, int frames) {
        QByteArray mixed;
        const short *pcm = reinterpret_cast<const short *>(data);
        if (downmix) {
            const int room = swr_get_out_samples(downmix, frames);
            mixed.resize(qsizetype(std::max(room, 0)) * 2 * std::min(inChannels, 2));
            auto *dst = reinterpret_cast<uint8_t *>(mixed.data());
            const int got = swr_convert(downmix, &dst, room, data ? &data : nullptr, frames);
            frames = std::max(got, 0);
            pcm = reinterpret_cast<const short *>(mixed.constData());
        }
        if (frames <= 0)
            return;
        mp3Buffer.resize(size_t(frames) * 5 / 4 + 7200);
        const int n = std::min(inChannels, 2) == 2
                          ? lame_encode_buffer_interleaved(lame, const_cast<short *>(pcm), frames,
                                                           mp3Buffer.data(), int(mp3Buffer.size()))
                          : lame_encode_buffer(lame, pcm, pcm, frames, mp3Buffer.data(), int(mp3Buffer.size()));
        if (n < 0)
            WriteFailed(QStringLiteral("the MP3 encoder stopped with code %1").arg(n));
        if (n > 0 && !WriteAll(mp3File, reinterpret_cast<const char *>(mp3Buffer.data()), n))
            WriteFailed(mp3File.errorString());
    }

    void FinishWriter() {
        if (kind == Kind::Mp3) {
            if (downmix)
                WriteMp3(nullptr, 0);
            mp3Buffer.resize(7200);
            const int n = lame_encode_flush(lame, mp3Buffer.data(), int(mp3Buffer.size()));
            if (n > 0 && !WriteAll(mp3File, reinterpret_cast<const char *>(mp3Buffer.data()), n))
                WriteFailed(mp3File.errorString());
            if (lame_get_bWriteVbrTag(lame)) {
                // The first frame was left blank by LAME for the VBR header; fill it in now.
                unsigned char tag[2880];
                const size_t size = lame_get_lametag_frame(lame, tag, sizeof tag);
                if (size > 0 && size <= sizeof tag &&
                    (!mp3File.seek(0) || !WriteAll(mp3File, reinterpret_cast<const char *>(tag), qint64(size))))
                    WriteFailed(mp3File.errorString());
            }
            if (!mp3File.flush())
                WriteFailed(mp3File.errorString());
            mp3File.close();
            if (mp3File.error() != QFileDevice::NoError)
                WriteFailed(mp3File.errorString());
        } else if (kind == Kind::Ffmpeg) {
            FeedFfmpeg(nullptr, 0);
            EncodeFromFifo(true);
            Encode(nullptr);
            int r = av_write_trailer(out);
            if (r < 0)
                WriteFailed(FfmpegInput::ErrorText(r));
            // The last buffered bytes reach the file here.
            if (!(out->oformat->flags & AVFMT_NOFILE)) {
                r = avio_closep(&out->pb);
                if (r < 0)
                    WriteFailed(FfmpegInput::ErrorText(r));
            }
        } else if (kind == Kind::Vorbis) {
            if (!vorbis->Finish())
                WriteFailed(vorbis->ErrorText());
        }
        SyncFile();
    }

    // The file is done only once it is on the disk.
    void SyncFile() {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            WriteFailed(QString::fromLocal8Bit(std::strerror(error)));
        }
        ::close(fd);
    }
};

AudioFile2::AudioFile2(QObject *parent) : QObject(parent), d(new Impl) {}
AudioFile2::~AudioFile2() = default;

void AudioFile2::OpenForReading(const QString &path, int, int) {
    Close();
    d->errorState = 0;
    d->errorText.clear();
    if (!d->OpenReader(path))
        d->CloseReader();
}

void AudioFile2::CreateForWriting(const QString &path, int) {
    Close();
    d->errorState = 0;
    d->errorText.clear();
    d->path = path;
    const QString ext = QFileInfo(path).suffix().toLower();
    int outRate = 0, outChannels = 0;
    if (!d->OutputFormat(ext, &outRate, &outChannels)) {
        d->SetError(QStringLiteral("%1: files of type .%2 cannot be written.").arg(Native(path), ext));
        return;
    }
    if (ext == "mp3" && d->mp3Settings) {
        // The file's natural input format follows the encoder's output when it is fixed.
        for (const auto &[op, v] : d->mp3Settings->Values().ops) {
            if (op == AudioFile2LameEnc::Op::SampleRate && v > 0)
                outRate = v;
            if (op == AudioFile2LameEnc::Op::Channels)
                outChannels = v == 1 ? 1 : 2;
        }
    }
    if (!d->inputFormatGiven) {
        d->inRate = outRate;
        d->inChannels = outChannels;
    }
    if (d->inRate <= 0 || d->inRate > 768000 || d->inChannels < 1 || d->inChannels > 8) {
        d->SetError(QStringLiteral("The input format %1 Hz, %2 channels cannot be written.")
                        .arg(d->inRate)
                        .arg(d->inChannels));
        return;
    }
    const bool ok = ext == "mp3" ? d->CreateMp3() : ext == "ogg" ? d->CreateVorbis() : d->CreateFfmpeg(ext);
    if (!ok) {
        d->AbandonWriter();
        QFile::remove(path); // nothing useful was written
    }
}

void AudioFile2::Close() {
    d->CloseReader();
    if (d->kind != Impl::Kind::None) {
        try {
            d->FinishWriter();
        } catch (...) {
            d->AbandonWriter();
            throw;
        }
        d->AbandonWriter();
    }
}

bool AudioFile2::IsOpen() const { return d->in != nullptr || d->kind != Impl::Kind::None; }
int AudioFile2::GetErrorState() const { return d->errorState; }
QString AudioFile2::ErrorText() const { return d->errorText; }

AudioBlock AudioFile2::ReadData(int frames) {
    if (!d->in || frames <= 0)
        return {};
    frames = std::min(frames, kMaxReadFrames);
    const qsizetype want = qsizetype(frames) * 2 * d->channels;
    while (d->pending.size() < want && d->DecodeMore()) {
    }
    const qsizetype n = std::min(want, d->pending.size());
    AudioBlock block = d->pending.left(n);
    d->pending.remove(0, n);
    return block;
}

void AudioFile2::Seek(qint64 frame, int) { d->SeekTo(frame); }
qint64 AudioFile2::GetLength() const { return d->in ? d->length : 0; }
qint64 AudioFile2::GetDurationMs() const {
    const int r = GetSampleRate();
    return r > 0 ? GetLength() * 1000 / r : 0;
}
int AudioFile2::GetSampleRate() const { return d->in ? d->rate : d->kind != Impl::Kind::None ? d->inRate : 0; }
int AudioFile2::GetChannels() const {
    return d->in ? d->channels : d->kind != Impl::Kind::None ? d->inChannels : 0;
}
int AudioFile2::GetUnitSize() const { return 2 * GetChannels(); }

void AudioFile2::SetInputFormat(int sampleRate, int channels) {
    // While a file is being written its encoder is already set up for the input it was
    // created with; a change applies to the next file.
    if (sampleRate <= 0 || channels <= 0) {
        d->inputFormatGiven = false;
        return;
    }
    if (d->kind != Impl::Kind::None && (sampleRate != d->inRate || channels != d->inChannels))
        return;
    d->inRate = sampleRate;
    d->inChannels = channels;
    d->inputFormatGiven = true;
}

void AudioFile2::WriteData(const AudioBlock &block) {
    if (d->kind == Impl::Kind::None || block.isEmpty())
        return;
    const qsizetype unit = 2 * d->inChannels;
    QByteArray data;
    const QByteArray *src = &block;
    if (!d->partial.isEmpty()) {
        data = d->partial + block;
        d->partial.clear();
        src = &data;
    }
    const qsizetype whole = src->size() / unit * unit;
    if (whole < src->size())
        d->partial = src->mid(whole);
    const auto *bytes = reinterpret_cast<const uint8_t *>(src->constData());
    // Bounded chunks keep the encoder's scratch memory small for any block size.
    constexpr qsizetype kChunkFrames = 1 << 16;
    for (qsizetype at = 0; at < whole;) {
        const int frames = int(std::min<qsizetype>((whole - at) / unit, kChunkFrames));
        if (d->kind == Impl::Kind::Mp3) {
            d->WriteMp3(bytes + at, frames);
        } else if (d->kind == Impl::Kind::Vorbis) {
            if (!d->vorbis->Write(reinterpret_cast<const int16_t *>(bytes + at), frames))
                d->WriteFailed(d->vorbis->ErrorText());
        } else {
            d->FeedFfmpeg(bytes + at, frames);
        }
        at += qsizetype(frames) * unit;
    }
}

void AudioFile2::SetWaveFormat(int sampleRate, int channels, int bits) {
    static constexpr int kBits[] = {2, 3, 4, 5, 8, 16, 24, 32};
    if (std::find(std::begin(kBits), std::end(kBits), bits) == std::end(kBits))
        throw TunviraError(QStringLiteral("WAV files cannot be written with %1 bits per sample.").arg(bits));
    if (sampleRate < 1000 || sampleRate > 384000 || channels < 1 || channels > 8)
        throw TunviraError(QStringLiteral("WAV files cannot be written at %1 Hz with %2 channels.")
                               .arg(sampleRate)
                               .arg(channels));
    d->wavRate = sampleRate;
    d->wavChannels = channels;
    d->wavBits = bits;
}

void AudioFile2::SetMp3Encoder(AudioFile2LameEnc *encoder) { d->mp3Settings = encoder; }

void AudioFile2::SetOggFormat(int sampleRate, int channels, int kbps, int minKbps, int maxKbps, int quality) {
    if (sampleRate < 1000 || sampleRate > 192000 || channels < 1 || channels > 8 ||
        (quality < 0 && kbps <= 0))
        throw TunviraError(QStringLiteral("OGG files cannot be written at %1 Hz, %2 channels, %3 kbit/s.")
                               .arg(sampleRate)
                               .arg(channels)
                               .arg(kbps));
    d->ogg = OggFormat{sampleRate, channels, kbps, minKbps, maxKbps, quality};
}

bool AudioFile2::CheckOggFormat(int sampleRate, int channels, int kbps, int minKbps, int maxKbps) {
    if (sampleRate <= 0 || sampleRate > 192000 || channels < 1 || channels > 8 || kbps <= 0)
        return false;
    if (minKbps != 0 || maxKbps != 0) {
        const int lo = OggKbps(minKbps), hi = OggKbps(maxKbps);
        if (lo > kbps || hi < kbps)
            return false;
    }
    return VorbisWriter::Accepts(ToVorbis(OggFormat{sampleRate, channels, kbps, minKbps, maxKbps, -1}));
}

void AudioFile2::SetWmaProfile(int profile) {
    if (profile < 1 || profile > 47)
        throw TunviraError(QStringLiteral("There is no WMA profile %1.").arg(profile));
    d->wmaProfile = profile;
}

void AudioFile2::SetBooleanOption(bool value) { d->booleanOption = value; }
