/*
 * Turns an audio file into interleaved 16-bit frames through a pull pipeline. Read calls
 * DecodeMore until the byte buffer `pending` holds enough; DecodeMore moves packets from the
 * demuxer to the decoder, and AppendFrame resamples each decoded frame onto the end of `pending`.
 * SeekTo empties this chain and leaves its target in skipTo, by which AppendFrame cuts away the
 * audio in front. Until Open succeeds, Read returns an empty block and Seek does nothing.
 */
#include "engines/suite/FfmpegReader.h"

#include "engines/suite/FfmpegInput.h"

#include <QDir>
#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

// A reader asked for more than this many frames at once gets this many; it keeps one call's
// memory bounded whatever the caller passes.
constexpr int kMaxReadFrames = 1 << 22;
// Packets the decoder may refuse in a row before the file counts as ended.
constexpr int kMaxBadPackets = 500;

QString Native(const QString &path) { return QDir::toNativeSeparators(path); }

} // namespace

// Owns the FFmpeg objects through raw pointers; CloseReader frees them and puts the fields back to
// their starting values, so one Impl can serve several files in turn.
struct FfmpegReader::Impl {
    AVFormatContext *in = nullptr;
    AVCodecContext *dec = nullptr;
    SwrContext *inSwr = nullptr;
    // The input layout, sample format and rate that inSwr was built for. AppendFrame compares them
    // with each frame and rebuilds the resampler on a difference; a format of -1 means that none
    // is set up.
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

    ~Impl() { CloseReader(); }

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

    bool OpenReader(const QString &file, QString *error) {
        in = FfmpegInput::OpenAudio(file, &stream, error);
        if (!in)
            return false;
        AVStream *st = in->streams[stream];
        const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) {
            *error = QStringLiteral("%1 uses an audio format that cannot be decoded.").arg(Native(file));
            return false;
        }
        dec = avcodec_alloc_context3(codec);
        int r = avcodec_parameters_to_context(dec, st->codecpar);
        if (r >= 0) {
            dec->pkt_timebase = st->time_base;
            r = avcodec_open2(dec, codec, nullptr);
        }
        if (r < 0) {
            *error = QStringLiteral("%1 cannot be decoded (%2).").arg(Native(file), FfmpegInput::ErrorText(r));
            return false;
        }
        rate = dec->sample_rate > 0 ? dec->sample_rate : st->codecpar->sample_rate;
        // More than two channels are mixed down by the resampler: a 5.1 file has 6, and min(6, 2)
        // gives 2.
        channels = std::min(std::max(dec->ch_layout.nb_channels, st->codecpar->ch_layout.nb_channels), 2);
        pkt = av_packet_alloc();
        frame = av_frame_alloc();

        // The stream's own duration is preferred, then the container's, which counts microseconds:
        // 2500000 at 44100 Hz gives 110250 frames. With neither, the length stays 0, which SeekTo
        // reads as unknown and sets no upper limit.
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
        // The resampler needs a full layout, so a frame without one gets the default layout for
        // its channel count, or for the decoder's.
        AVChannelLayout layout{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&layout, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : dec->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&layout, &frame->ch_layout);
        if (layout.nb_channels <= 0 || frame->sample_rate <= 0) {
            av_channel_layout_uninit(&layout);
            return false;
        }
        // Frames can change format in mid-stream; the resampler is then rebuilt while the output
        // stays at the same rate and channels.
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

        // An upper bound that includes samples the resampler still holds. `pending` grows by that
        // much and is then cut to what swr_convert really wrote; a negative result counts as zero.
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
                // With skipTo 100000, a block of 1152 frames at 99000 loses its first 1000 and
                // keeps 152, which ends the skipping. A block at 90000 is dropped whole, and
                // skipTo stays set for the next one.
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
        // True means that a frame came out of the decoder, even when the skipping dropped all its
        // samples, so Read checks the size of `pending` again after each call.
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
                // Any read error counts as the end of the file. The null packet puts the decoder
                // into draining, and the following turns collect the frames it held back.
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
        // Stream timestamps may not start at zero. With start 25 and a time base of 1/1000, frame
        // 44100 at 44100 Hz becomes 1025; AppendFrame subtracts the same start again.
        const qint64 ts = av_rescale_q(target, AVRational{1, rate}, st->time_base) + start;
        // The upper limit equals the target, because audio in front of it can be dropped but
        // missing audio cannot be made up.
        int r = avformat_seek_file(in, stream, INT64_MIN, ts, ts, 0);
        if (r < 0)
            r = av_seek_frame(in, stream, start, AVSEEK_FLAG_BACKWARD); // back to the start, then skip
        // Flushing also takes the decoder out of draining, without which a seek after the end
        // would give no more frames. The old resampler goes because its held samples belong to the
        // old position.
        avcodec_flush_buffers(dec);
        swr_free(&inSwr);
        inSwrFormat = -1;
        pending.clear();
        demuxDone = decoderDone = false;
        badPackets = 0;
        skipTo = target;
    }

};

FfmpegReader::FfmpegReader() : d(new Impl) {}
FfmpegReader::~FfmpegReader() = default;

bool FfmpegReader::Open(const QString &path, QString *error) {
    Close();
    if (d->OpenReader(path, error))
        return true;
    d->CloseReader();
    return false;
}

void FfmpegReader::Close() { d->CloseReader(); }
bool FfmpegReader::IsOpen() const { return d->in != nullptr; }

AudioBlock FfmpegReader::Read(int frames) {
    if (!d->in || frames <= 0)
        return {};
    frames = std::min(frames, kMaxReadFrames);
    // A byte count: 4096 stereo frames are 16384 bytes. Audio decoded beyond it stays in `pending`
    // for the next call; a shorter block comes back when the decoding ends first.
    const qsizetype want = qsizetype(frames) * 2 * d->channels;
    while (d->pending.size() < want && d->DecodeMore()) {
    }
    const qsizetype n = std::min(want, d->pending.size());
    AudioBlock block = d->pending.left(n);
    d->pending.remove(0, n);
    return block;
}

void FfmpegReader::Seek(qint64 frame) { d->SeekTo(frame); }
int FfmpegReader::Rate() const { return d->in ? d->rate : 0; }
int FfmpegReader::Channels() const { return d->in ? d->channels : 0; }
qint64 FfmpegReader::Length() const { return d->in ? d->length : 0; }
