/*
 * Encodes interleaved 16-bit audio into a container file as a push pipeline: Feed converts the
 * input and puts it into the FIFO, EncodeFromFifo cuts it into frames of the encoder's size, and
 * Encode sends them to the encoder and the resulting packets to the muxer. The calls go Open once,
 * then Write for each block, then Finish. The steps below Write and Finish report errors by
 * throwing Failed, which these two turn into false and an error text.
 */
#include "engines/suite/FfmpegWriter.h"

#include "engines/suite/FfmpegInput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

QString Native(const QString &path) { return QDir::toNativeSeparators(path); }

// An encoding step failed; carries FFmpeg's reason up to Write or Finish.
struct Failed {
    QString what;
};

} // namespace

struct FfmpegWriter::Impl {
    AVFormatContext *out = nullptr;
    AVCodecContext *enc = nullptr;
    AVStream *outStream = nullptr;
    SwrContext *outSwr = nullptr;
    AVAudioFifo *fifo = nullptr;
    AVFrame *encFrame = nullptr;
    AVPacket *encPkt = nullptr;
    int frameSize = 0;
    // Timestamp of the next frame, counted in samples because the encoder's time base is one over
    // the rate.
    qint64 nextPts = 0;
    std::vector<uint8_t> convertBuffer;
    QString errorText;

    ~Impl() {
        avcodec_free_context(&enc);
        if (out) {
            // avformat_free_context does not close the file, so that happens first. After a
            // complete Finish pb is already null and is left alone.
            if (out->pb && !(out->oformat->flags & AVFMT_NOFILE))
                avio_closep(&out->pb);
            avformat_free_context(out);
        }
        swr_free(&outSwr);
        if (fifo)
            av_audio_fifo_free(fifo);
        av_frame_free(&encFrame);
        av_packet_free(&encPkt);
    }

    bool Fail(const QString &text) {
        errorText = text;
        return false;
    }

    // Sends one frame (or a flush with null) to the encoder and muxes the packets that come out.
    void Encode(AVFrame *f) {
        int r = avcodec_send_frame(enc, f);
        if (r < 0 && r != AVERROR_EOF)
            throw Failed{FfmpegInput::ErrorText(r)};
        // One frame can yield no packet or several. EAGAIN means the encoder wants more input, EOF
        // that a flush is complete.
        while (true) {
            r = avcodec_receive_packet(enc, encPkt);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            if (r < 0)
                throw Failed{FfmpegInput::ErrorText(r)};
            // avformat_write_header may have given the stream another time base: 4410 at 1/44100
            // becomes 100 at 1/1000.
            av_packet_rescale_ts(encPkt, enc->time_base, outStream->time_base);
            encPkt->stream_index = outStream->index;
            // The muxer takes over the packet's data and leaves encPkt blank, ready for the next
            // turn.
            r = av_interleaved_write_frame(out, encPkt);
            if (r < 0)
                throw Failed{FfmpegInput::ErrorText(r)};
        }
    }

    void EncodeFromFifo(bool final) {
        // With a frame size of 2048 and 5000 samples waiting, two frames go out and 904 samples
        // stay for the next block. If `final` is set, those 904 go out as well, as a short frame
        // if the codec allows it, otherwise followed by 1144 samples of silence.
        const bool shortLast = enc->codec->capabilities &
                               (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
        while (av_audio_fifo_size(fifo) >= frameSize || (final && av_audio_fifo_size(fifo) > 0)) {
            const int have = std::min(av_audio_fifo_size(fifo), frameSize);
            const int n = (have < frameSize && !shortLast) ? frameSize : have;
            // One frame buffer serves the whole file (a fresh buffer per frame would cost
            // more than the copy).
            if (av_frame_make_writable(encFrame) < 0)
                throw Failed{QStringLiteral("out of memory")};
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
    void Feed(const uint8_t *data, int frames) {
        const int room = swr_get_out_samples(outSwr, frames);
        if (room <= 0)
            return;
        // The conversion buffer is kept between calls; it only grows to the largest block.
        const int nch = enc->ch_layout.nb_channels;
        const int bytesPerSample = av_get_bytes_per_sample(enc->sample_fmt);
        const bool planar = av_sample_fmt_is_planar(enc->sample_fmt);
        // Planar formats need one plane per channel, packed ones a single plane: 1000 samples of
        // stereo float take two planes of 4000 bytes when planar, one of 8000 when packed.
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
        // Encoding at once keeps less than one frame in the FIFO between calls.
        EncodeFromFifo(false);
    }
};

FfmpegWriter::FfmpegWriter() : d(new Impl) {}
FfmpegWriter::~FfmpegWriter() = default;

bool FfmpegWriter::Open(const QString &path, const OutputFormats::FfmpegTarget &t, int inRate, int inChannels) {
    const AVCodec *codec = avcodec_find_encoder(AVCodecID(t.codecId));
    const QString ext = QFileInfo(path).suffix().toLower();
    if (!codec)
        return d->Fail(QStringLiteral("No encoder for .%1 files is available.").arg(ext));
    if (t.rate <= 0 || t.rate > 384000 || t.channels < 1 || t.channels > 8)
        return d->Fail(QStringLiteral("The output format %1 Hz, %2 channels is not possible.").arg(t.rate).arg(t.channels));

    int r = avformat_alloc_output_context2(&d->out, nullptr, t.muxer, nullptr);
    if (r < 0 || !d->out)
        return d->Fail(QStringLiteral("The .%1 container cannot be written.").arg(ext));
    AVCodecContext *enc = d->enc = avcodec_alloc_context3(codec);
    enc->sample_rate = t.rate;
    av_channel_layout_default(&enc->ch_layout, t.channels);
    enc->sample_fmt = AVSampleFormat(t.sampleFormat);
    enc->time_base = AVRational{1, t.rate};
    if (t.rawBits)
        enc->bits_per_raw_sample = t.rawBits;
    if (t.bitRate > 0)
        enc->bit_rate = t.bitRate;
    // Has to be set before avcodec_open2: such containers keep the codec's setup data in their
    // header rather than in the packets.
    if (d->out->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    r = avcodec_open2(enc, codec, nullptr);
    if (r < 0)
        return d->Fail(QStringLiteral("The encoder refused the output format (%1).").arg(FfmpegInput::ErrorText(r)));
    d->outStream = avformat_new_stream(d->out, nullptr);
    if (!d->outStream || avcodec_parameters_from_context(d->outStream->codecpar, enc) < 0)
        return d->Fail(QStringLiteral("The output stream cannot be set up."));
    d->outStream->time_base = enc->time_base;

    AVChannelLayout inLayout{};
    av_channel_layout_default(&inLayout, inChannels);
    r = swr_alloc_set_opts2(&d->outSwr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &inLayout,
                            AV_SAMPLE_FMT_S16, inRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (r < 0 || swr_init(d->outSwr) < 0)
        return d->Fail(QStringLiteral("The input format cannot be converted to the output format."));
    // Codecs that take any frame size, such as PCM, report 0 and get frames of 4096 samples.
    d->frameSize = enc->frame_size > 0 ? enc->frame_size : 4096;
    d->fifo = av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, d->frameSize * 2);
    d->encFrame = av_frame_alloc();
    d->encPkt = av_packet_alloc();
    if (!d->fifo || !d->encFrame || !d->encPkt)
        return d->Fail(QStringLiteral("Out of memory."));
    // av_frame_get_buffer works out the buffer's size from these fields, so they come first.
    d->encFrame->nb_samples = d->frameSize;
    d->encFrame->format = enc->sample_fmt;
    d->encFrame->sample_rate = enc->sample_rate;
    av_channel_layout_copy(&d->encFrame->ch_layout, &enc->ch_layout);
    if (av_frame_get_buffer(d->encFrame, 0) < 0)
        return d->Fail(QStringLiteral("Out of memory."));

    // The file: prefix makes FFmpeg take the rest as a local path, even with a colon in it, which
    // could otherwise read as a protocol name. The file is opened this late so that a failure in
    // the steps above leaves nothing on disk.
    const QByteArray url = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
    r = avio_open(&d->out->pb, url.constData(), AVIO_FLAG_WRITE);
    if (r < 0)
        return d->Fail(QStringLiteral("%1 cannot be created (%2).").arg(Native(path), FfmpegInput::ErrorText(r)));
    r = avformat_write_header(d->out, nullptr);
    if (r < 0)
        return d->Fail(QStringLiteral("%1 cannot be written (%2).").arg(Native(path), FfmpegInput::ErrorText(r)));
    d->nextPts = 0;
    return true;
}

// True means the block was taken in; part of it may wait in the resampler, the FIFO or the encoder
// until Finish. `pcm` must not be null, as Feed would treat that as a flush.
bool FfmpegWriter::Write(const int16_t *pcm, int frames) {
    try {
        d->Feed(reinterpret_cast<const uint8_t *>(pcm), frames);
    } catch (const Failed &f) {
        return d->Fail(f.what);
    }
    return true;
}

bool FfmpegWriter::Finish() {
    try {
        // The order follows the pipeline: the resampler's rest goes to the FIFO, the FIFO's rest
        // to the encoder, and the null frame makes the encoder give up its last packets. The
        // trailer has to come after them.
        d->Feed(nullptr, 0);
        d->EncodeFromFifo(true);
        d->Encode(nullptr);
    } catch (const Failed &f) {
        return d->Fail(f.what);
    }
    int r = av_write_trailer(d->out);
    if (r < 0)
        return d->Fail(FfmpegInput::ErrorText(r));
    // The last buffered bytes reach the file here.
    if (!(d->out->oformat->flags & AVFMT_NOFILE)) {
        // Closing can still fail, for instance on a full disk, so its result counts too.
        // avio_closep also nulls pb, which keeps the destructor from closing it again.
        r = avio_closep(&d->out->pb);
        if (r < 0)
            return d->Fail(FfmpegInput::ErrorText(r));
    }
    return true;
}

QString FfmpegWriter::ErrorText() const { return d->errorText; }
