/*
 * Turns a stream's bytes into stereo float frames at the requested rate within one blocking Run.
 * FFmpeg pulls bytes through ReadPacket and cuts them into packets; drain collects the frames
 * decoded from each packet, and push resamples them and hands them to the source, waiting while it
 * is full. Titles met on the way go to the source as ICY text. The first decoded audio sets
 * `ready`, after which Run returns 0 however the stream ends.
 */
#include "engines/output/StreamDecoder.h"

#include "engines/output/Bass.h"
#include "engines/output/Icy.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <mutex>
#include <vector>

namespace {

constexpr int kAvioBufferSize = 16 * 1024;
constexpr int kChannels = 2;

QByteArray DictValue(const AVDictionary *dict, const char *key) {
    // Without flags the look-up ignores letter case, so a comment named ARTIST is found as
    // "artist".
    const AVDictionaryEntry *e = av_dict_get(dict, key, nullptr, 0);
    return e ? QByteArray(e->value) : QByteArray();
}

QByteArray MetaFromDict(const AVDictionary *dict) {
    return OggCommentsToMeta(DictValue(dict, "artist"), DictValue(dict, "title"));
}

int ReadPacket(void *opaque, uint8_t *buf, int size) {
    const qsizetype n = static_cast<StreamDecoder::Source *>(opaque)->ReadBytes(reinterpret_cast<char *>(buf), size);
    // FFmpeg expects AVERROR_EOF rather than 0 at the end; a stopped source ends the input the
    // same way.
    return n > 0 ? int(n) : AVERROR_EOF;
}

// Lets FFmpeg give up longer work, such as the stream analysis, once the source has stopped.
int Interrupted(void *opaque) { return static_cast<StreamDecoder::Source *>(opaque)->Stopped() ? 1 : 0; }

} // namespace

void StreamDecoder::Initialize() {
    static std::once_flag once;
    // Radio streams are often damaged; the decoder recovers and the program logs nothing.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

int StreamDecoder::Run(Source &source, int sampleRate) {
    // Must come from av_malloc, because FFmpeg may replace this buffer while probing. For the same
    // reason cleanup frees io->buffer and not this pointer.
    auto *ioBuffer = static_cast<unsigned char *>(av_malloc(kAvioBufferSize));
    AVIOContext *io = avio_alloc_context(ioBuffer, kAvioBufferSize, 0, &source, &ReadPacket, nullptr, nullptr);
    AVFormatContext *format = avformat_alloc_context();
    AVCodecContext *codec = nullptr;
    SwrContext *swr = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    std::vector<float> converted;
    int swrRate = 0, swrFormat = -1;
    AVChannelLayout swrLayout{};
    bool ready = false;
    int error = 0;

    // Run calls this before each return. The free functions accept null, so it works at whatever
    // stage the setup failed. With AVFMT_FLAG_CUSTOM_IO, closing the format leaves `io` alone, so
    // it is freed separately, after its last user.
    auto cleanup = [&] {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        av_channel_layout_uninit(&swrLayout);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    };
    auto noData = [&] { return source.NoDataError(); };

    if (!io || !format || !packet || !frame) {
        cleanup();
        return BASS_ERROR_MEM;
    }
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->interrupt_callback = {&Interrupted, &source};
    format->probesize = 64 * 1024;
    // A station's burst starts mid-frame, which keeps the format probe unsure until it has
    // read all it may: 32 KiB is enough for any audio format and arrives with the burst.
    format->format_probesize = 32 * 1024;
    // In microseconds: at most half a second of stream is analysed, which keeps the wait for the
    // first sound short.
    format->max_analyze_duration = AV_TIME_BASE / 2;
    if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0) {
        format = nullptr; // freed by the failed open
        cleanup();
        return noData();
    }
    if (avformat_find_stream_info(format, nullptr) < 0) {
        cleanup();
        return noData();
    }
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // The decoder stays null both when there is no audio stream and when FFmpeg cannot decode the
    // one found, so one test covers both.
    const AVCodec *decoder = index >= 0 ? avcodec_find_decoder(format->streams[index]->codecpar->codec_id) : nullptr;
    if (!decoder) {
        cleanup();
        return BASS_ERROR_FILEFORM;
    }
    AVStream *stream = format->streams[index];
    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, stream->codecpar) < 0 ||
        avcodec_open2(codec, decoder, nullptr) < 0) {
        cleanup();
        return BASS_ERROR_FILEFORM;
    }

    // Titles some streams (Ogg from icecast) carry as their own comments.
    auto takeComments = [&](const AVDictionary *dict) { source.CommentsChanged(MetaFromDict(dict)); };
    takeComments(stream->metadata);
    takeComments(format->metadata);
    // Opening the stream may have raised these flags for the comments just reported; cleared, they
    // stand for later changes only.
    stream->event_flags = 0;
    format->event_flags = 0;

    // False means that the resampler could not be set up or failed, which ends Run. A stop during
    // the wait for room still returns true.
    auto push = [&](AVFrame *decoded) -> bool {
        // A stream may change its rate, sample format or channels midway; the resampler is then
        // rebuilt for the new input.
        if (!swr || decoded->sample_rate != swrRate || decoded->format != swrFormat ||
            av_channel_layout_compare(&decoded->ch_layout, &swrLayout) != 0) {
            swr_free(&swr);
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            AVChannelLayout in{};
            // A frame that gives only a channel count is taken to have the usual layout for it,
            // such as stereo for 2.
            if (decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&in, decoded->ch_layout.nb_channels);
            else
                av_channel_layout_copy(&in, &decoded->ch_layout);
            const int rc = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, sampleRate, &in,
                                               AVSampleFormat(decoded->format), decoded->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&in);
            if (rc < 0 || swr_init(swr) < 0)
                return false;
            swrRate = decoded->sample_rate;
            swrFormat = decoded->format;
            av_channel_layout_uninit(&swrLayout);
            // Keeps the frame's own layout, not the substitute in `in`; otherwise a stream without
            // a stated layout would differ on every frame and rebuild the resampler each time.
            av_channel_layout_copy(&swrLayout, &decoded->ch_layout);
        }
        // An upper bound that includes samples the resampler still holds: 1152 frames at 22050 Hz
        // need room for about 2304 at 44100 Hz. swr_convert returns the real number.
        const int capacity = swr_get_out_samples(swr, decoded->nb_samples);
        if (capacity <= 0)
            return true;
        converted.resize(size_t(capacity) * kChannels);
        auto *out = reinterpret_cast<uint8_t *>(converted.data());
        const int frames = swr_convert(swr, &out, capacity, const_cast<const uint8_t **>(decoded->extended_data),
                                       decoded->nb_samples);
        if (frames < 0)
            return false;
        int done = 0;
        while (done < frames && !source.Stopped()) {
            // If 600 of 1000 frames fit, the next round offers the other 400, starting at float
            // 1200.
            done += source.PutAudio(converted.data() + size_t(done) * kChannels, frames - done);
            if (done < frames) {
                // Reported before the first wait, since a source that begins to play only on
                // AudioStarted would otherwise never make room.
                if (!ready) {
                    ready = true;
                    source.AudioStarted();
                }
                source.WaitForRoom();
            }
        }
        if (frames > 0 && !ready) {
            ready = true;
            source.AudioStarted();
        }
        if (frames > 0)
            source.AudioQueued();
        return true;
    };

    // One packet can give no frame or several, so this reads until the decoder wants more input or
    // is flushed. Only a failed push returns false.
    auto drain = [&]() -> bool {
        while (true) {
            const int rc = avcodec_receive_frame(codec, frame);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0)
                return true; // a damaged frame: skip it, the next one may decode
            const bool ok = push(frame);
            av_frame_unref(frame);
            if (!ok)
                return false;
        }
    };

    while (!source.Stopped()) {
        const int rc = av_read_frame(format, packet);
        if (rc < 0)
            break;
        if (packet->stream_index == index) {
            size_t sideSize = 0;
            // New titles can come as side data on a packet or as an event flag on the stream, so
            // both are checked. FFmpeg leaves clearing the flag to the caller.
            if (const uint8_t *side = av_packet_get_side_data(packet, AV_PKT_DATA_METADATA_UPDATE, &sideSize)) {
                AVDictionary *dict = nullptr;
                if (av_packet_unpack_dictionary(side, sideSize, &dict) >= 0)
                    takeComments(dict);
                av_dict_free(&dict);
            }
            if (stream->event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED) {
                stream->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
                takeComments(stream->metadata);
            }
            // Has to come before decoding, because drain puts this packet's audio into the source.
            source.PacketAt(packet->pos);
            // A packet the decoder refuses is skipped and the stream goes on.
            if (avcodec_send_packet(codec, packet) >= 0 && !drain()) {
                av_packet_unref(packet);
                error = BASS_ERROR_FILEFORM;
                break;
            }
        }
        av_packet_unref(packet);
    }
    if (!error && !source.Stopped()) {
        // The null packet makes the decoder give out the frames it still holds, so the end of the
        // stream is not cut off.
        avcodec_send_packet(codec, nullptr);
        drain();
    }
    // Without any audio, a stop counts as a timeout; otherwise the source names the reason.
    if (!ready && !error)
        error = source.Stopped() ? BASS_ERROR_TIMEOUT : noData();
    cleanup();
    return ready ? 0 : error;
}
