#include "engines/output/UrlStream.h"

#include "engines/output/Bass.h"
#include "engines/output/Icy.h"

#include <curl/curl.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>

namespace {

constexpr qsizetype kByteQueueCapacity = 512 * 1024;
constexpr int kPcmSeconds = 4;
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr int kPollMs = 50;
constexpr int kAvioBufferSize = 16 * 1024;

qint64 NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // Radio streams are often damaged; the decoder recovers and the program logs nothing.
        av_log_set_level(AV_LOG_QUIET);
    });
}

size_t HeaderCallback(char *data, size_t size, size_t count, void *user) {
    return static_cast<UrlStream *>(user)->OnHeader(data, size * count);
}

size_t BodyCallback(char *data, size_t size, size_t count, void *user) {
    return static_cast<UrlStream *>(user)->OnBody(data, size * count);
}

int ConnectErrorFromCurl(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return BASS_ERROR_TIMEOUT;
    case CURLE_OUT_OF_MEMORY:
        return BASS_ERROR_MEM;
    default:
        return BASS_ERROR_FILEOPEN;
    }
}

QByteArray DictValue(const AVDictionary *dict, const char *key) {
    const AVDictionaryEntry *e = av_dict_get(dict, key, nullptr, 0);
    return e ? QByteArray(e->value) : QByteArray();
}

QByteArray MetaFromDict(const AVDictionary *dict) {
    return OggCommentsToMeta(DictValue(dict, "artist"), DictValue(dict, "title"));
}

} // namespace

// ---- ByteQueue ----

bool ByteQueue::Write(const char *data, qsizetype length) {
    std::unique_lock lock(m_mutex);
    while (length > 0) {
        m_changed.wait(lock, [&] { return m_aborted || m_data.size() - m_readPos < m_capacity; });
        if (m_aborted)
            return false;
        if (m_readPos > 0 && m_readPos >= m_data.size() / 2) {
            m_data.remove(0, m_readPos);
            m_readPos = 0;
        }
        const qsizetype n = std::min(length, m_capacity - (m_data.size() - m_readPos));
        m_data.append(data, n);
        data += n;
        length -= n;
        m_changed.notify_all();
    }
    return true;
}

qsizetype ByteQueue::Read(char *out, qsizetype length) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_aborted || m_finished || m_readPos < m_data.size(); });
    if (m_aborted)
        return 0;
    const qsizetype n = std::min(length, m_data.size() - m_readPos);
    std::copy_n(m_data.constData() + m_readPos, n, out);
    m_readPos += n;
    m_changed.notify_all();
    return n;
}

void ByteQueue::Finish() {
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_changed.notify_all();
}

void ByteQueue::Abort() {
    std::lock_guard lock(m_mutex);
    m_aborted = true;
    m_changed.notify_all();
}

// ---- PcmRing ----

PcmRing::PcmRing(int capacityFrames)
    : m_buffer(size_t(capacityFrames) * DeviceMixer::kChannels), m_capacity(quint64(capacityFrames)) {}

int PcmRing::Write(const float *frames, int count) {
    const quint64 w = m_written.load(std::memory_order_relaxed);
    const quint64 r = m_read.load(std::memory_order_acquire);
    const int n = int(std::min<quint64>(quint64(count), m_capacity - (w - r)));
    for (int i = 0; i < n; ++i) {
        const size_t at = size_t((w + quint64(i)) % m_capacity) * DeviceMixer::kChannels;
        m_buffer[at] = frames[2 * i];
        m_buffer[at + 1] = frames[2 * i + 1];
    }
    m_written.store(w + quint64(n), std::memory_order_release);
    return n;
}

int PcmRing::Read(float *out, int count) {
    const quint64 r = m_read.load(std::memory_order_relaxed);
    const quint64 w = m_written.load(std::memory_order_acquire);
    const int n = int(std::min<quint64>(quint64(count), w - r));
    for (int i = 0; i < n; ++i) {
        const size_t at = size_t((r + quint64(i)) % m_capacity) * DeviceMixer::kChannels;
        out[2 * i] = m_buffer[at];
        out[2 * i + 1] = m_buffer[at + 1];
    }
    m_read.store(r + quint64(n), std::memory_order_release);
    return n;
}

int PcmRing::Available() const {
    return int(m_written.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire));
}

int PcmRing::Free() const { return int(m_capacity) - Available(); }

// ---- UrlStream ----

UrlStream::UrlStream(QByteArray url, UrlStreamOptions options, EventSink events)
    : m_url(std::move(url)), m_options(options), m_events(std::move(events)),
      m_bytes(kByteQueueCapacity), m_pcm(std::max(1, options.sampleRate) * kPcmSeconds) {}

UrlStream::~UrlStream() { Close(); }

int UrlStream::Connect() {
    InitCurlOnce();
    m_deadlineMs = NowMs() + m_options.connectDeadlineMs;
    m_lastByteMs.store(NowMs());
    // The threads keep the stream alive: a sync callback may free its own stream.
    auto self = shared_from_this();
    m_transport = std::thread([self] { self->TransportMain(); });
    m_decoder = std::thread([self] { self->DecoderMain(); });
    int error = 0;
    {
        std::unique_lock lock(m_mutex);
        // The transport enforces the deadline too; this margin only guards against a thread
        // that is stuck inside a library call.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(m_options.connectDeadlineMs + 2000);
        if (!m_stateChanged.wait_until(lock, until, [this] { return m_state != State::Connecting; })) {
            m_state = State::Failed;
            m_error = BASS_ERROR_TIMEOUT;
        }
        if (m_state == State::Failed)
            error = m_error ? m_error : BASS_ERROR_UNKNOWN;
    }
    if (error)
        Close();
    return error;
}

void UrlStream::Close() {
    Abort(BASS_ERROR_CANCELLED);
    for (std::thread *t : {&m_transport, &m_decoder}) {
        if (!t->joinable())
            continue;
        // A sync callback that frees its own stream runs on one of these threads.
        if (t->get_id() == std::this_thread::get_id())
            t->detach();
        else
            t->join();
    }
}

void UrlStream::Abort(int code) { Fail(code); }

QList<QByteArray> UrlStream::HeaderLines() const {
    std::lock_guard lock(m_mutex);
    return m_headers;
}

QByteArray UrlStream::MetaText() const {
    std::lock_guard lock(m_mutex);
    return m_meta;
}

bool UrlStream::HasIcyMetadata() const {
    std::lock_guard lock(m_mutex);
    return m_icyMeta;
}

double UrlStream::SecondsPlayed() const {
    return double(m_framesPlayed.load()) / std::max(1, m_options.sampleRate);
}

int UrlStream::Pull(float *out, int frames) {
    if (!m_playing.load(std::memory_order_relaxed))
        return 0;
    const int n = m_pcm.Read(out, frames);
    m_framesPlayed.fetch_add(n, std::memory_order_relaxed);
    return n;
}

void UrlStream::Fail(int code) {
    {
        std::lock_guard lock(m_mutex);
        if (m_state == State::Connecting) {
            m_state = State::Failed;
            m_error = code;
        }
        m_abort.store(true);
        // The transport may sit in a poll of up to kPollMs; closing should not wait for it.
        if (m_multi)
            curl_multi_wakeup(static_cast<CURLM *>(m_multi));
        m_stateChanged.notify_all();
    }
    m_bytes.Abort();
    std::lock_guard lock(m_pcmWaitMutex);
    m_pcmWait.notify_all();
}

void UrlStream::MarkReady() {
    std::lock_guard lock(m_mutex);
    if (m_state == State::Connecting)
        m_state = State::Ready;
    m_stateChanged.notify_all();
}

void UrlStream::SetMeta(const QByteArray &text) {
    {
        std::lock_guard lock(m_mutex);
        if (text.isEmpty() || text == m_meta)
            return;
        m_meta = text;
    }
    if (m_events && !m_abort.load())
        m_events(Event::Meta, 0);
}

// Transport thread.
size_t UrlStream::OnHeader(const char *data, size_t length) {
    m_lastByteMs.store(NowMs());
    QByteArray line(data, qsizetype(length));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    std::lock_guard lock(m_mutex);
    m_headerBytes += qsizetype(length);
    if (m_headerBytes > kMaxHeaderBytes)
        return 0; // a server that never ends its headers
    // A status line opens a new response (after a redirect); only the last one counts.
    if (line.startsWith("HTTP/") || line.startsWith("ICY ")) {
        m_headers.clear();
        m_headersDone = false;
    }
    if (line.isEmpty())
        m_headersDone = true;
    else
        m_headers.append(line);
    return length;
}

size_t UrlStream::OnBody(const char *data, size_t length) {
    m_lastByteMs.store(NowMs());
    if (!m_demux) {
        qint64 metaint;
        {
            std::lock_guard lock(m_mutex);
            m_sawBody = true;
            metaint = IcyMetaInterval(m_headers);
            m_icyMeta = metaint > 0;
        }
        m_demux = std::make_unique<IcyDemux>(
            metaint,
            [this](const char *audio, qsizetype n) {
                if (!m_bytes.Write(audio, n))
                    m_abort.store(true);
            },
            [this](const QByteArray &text) { SetMeta(text); });
    }
    m_demux->Feed(data, qsizetype(length));
    // Time spent waiting for room in the queue is not the server's silence.
    m_lastByteMs.store(NowMs());
    return m_abort.load() ? 0 : length;
}

void UrlStream::TransportMain() {
    CURL *curl = curl_easy_init();
    CURLM *multi = curl_multi_init();
    if (!curl || !multi) {
        Fail(BASS_ERROR_MEM);
        m_bytes.Finish();
        if (curl)
            curl_easy_cleanup(curl);
        if (multi)
            curl_multi_cleanup(multi);
        return;
    }
    curl_slist *requestHeaders = curl_slist_append(nullptr, "Icy-MetaData: 1");
    // Shoutcast servers answer "ICY 200 OK" in place of an HTTP status line.
    curl_slist *aliases = curl_slist_append(nullptr, "ICY 200");
    curl_easy_setopt(curl, CURLOPT_URL, m_url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, requestHeaders);
    curl_easy_setopt(curl, CURLOPT_HTTP200ALIASES, aliases);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tunvira/1.00");
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(1, m_options.connectDeadlineMs)));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HeaderCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &BodyCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_multi_add_handle(multi, curl);
    {
        std::lock_guard lock(m_mutex);
        m_multi = multi;
    }

    CURLcode result = CURLE_OK;
    bool timedOut = false;
    int running = 1;
    while (!m_abort.load()) {
        if (curl_multi_perform(multi, &running) != CURLM_OK || !running)
            break;
        const qint64 now = NowMs();
        bool connecting;
        {
            std::lock_guard lock(m_mutex);
            connecting = m_state == State::Connecting;
        }
        if ((connecting && now > m_deadlineMs) || now - m_lastByteMs.load() > m_options.stallMs) {
            timedOut = true;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
    {
        std::lock_guard lock(m_mutex);
        m_multi = nullptr;
    }
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE)
            result = msg->data.result;
    }
    curl_multi_remove_handle(multi, curl);
    curl_easy_cleanup(curl);
    curl_multi_cleanup(multi);
    curl_slist_free_all(requestHeaders);
    curl_slist_free_all(aliases);

    bool connecting;
    {
        std::lock_guard lock(m_mutex);
        connecting = m_state == State::Connecting;
    }
    if (connecting && !m_abort.load()) {
        if (timedOut)
            Fail(BASS_ERROR_TIMEOUT);
        else if (result != CURLE_OK)
            Fail(ConnectErrorFromCurl(result));
    }
    if (timedOut)
        m_endDetail.store(BASS_ERROR_TIMEOUT);
    // After a drop or a stall the decoder plays out what it has and the stream ends.
    m_bytes.Finish();
}

namespace {

int ReadPacket(void *opaque, uint8_t *buf, int size) {
    const qsizetype n = static_cast<ByteQueue *>(opaque)->Read(reinterpret_cast<char *>(buf), size);
    return n > 0 ? int(n) : AVERROR_EOF;
}

int Interrupted(void *opaque) { return static_cast<std::atomic<bool> *>(opaque)->load() ? 1 : 0; }

} // namespace

void UrlStream::DecoderMain() {
    const int error = DecodeLoop();
    if (error) {
        Fail(error);
        return;
    }
    if (m_abort.load())
        return;
    // Let what is decoded play out before the stream reports its end.
    {
        std::unique_lock lock(m_pcmWaitMutex);
        while (!m_abort.load() && m_pcm.Available() > 0)
            m_pcmWait.wait_for(lock, std::chrono::milliseconds(20));
    }
    m_decoderDone.store(true);
    if (!m_abort.load() && m_events)
        m_events(Event::End, m_endDetail.load());
}

// Decoder thread. Returns 0 when the stream was decodable (it may have ended since), else
// the connect error.
int UrlStream::DecodeLoop() {
    auto *ioBuffer = static_cast<unsigned char *>(av_malloc(kAvioBufferSize));
    AVIOContext *io = avio_alloc_context(ioBuffer, kAvioBufferSize, 0, &m_bytes, &ReadPacket, nullptr, nullptr);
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
    auto noData = [&] {
        std::lock_guard lock(m_mutex);
        return m_sawBody ? BASS_ERROR_FILEFORM : BASS_ERROR_FILEOPEN;
    };

    if (!io || !format || !packet || !frame) {
        cleanup();
        return BASS_ERROR_MEM;
    }
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->interrupt_callback = {&Interrupted, &m_abort};
    format->probesize = 64 * 1024;
    // A station's burst starts mid-frame, which keeps the format probe unsure until it has
    // read all it may: 32 KiB is enough for any audio format and arrives with the burst.
    format->format_probesize = 32 * 1024;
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

    // Streams without ICY metadata (Ogg from icecast) carry their titles as comments.
    auto takeComments = [&](const AVDictionary *dict) {
        if (!HasIcyMetadata())
            SetMeta(MetaFromDict(dict));
    };
    takeComments(stream->metadata);
    takeComments(format->metadata);
    stream->event_flags = 0;
    format->event_flags = 0;

    auto push = [&](AVFrame *decoded) -> bool {
        if (!swr || decoded->sample_rate != swrRate || decoded->format != swrFormat ||
            av_channel_layout_compare(&decoded->ch_layout, &swrLayout) != 0) {
            swr_free(&swr);
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            AVChannelLayout in{};
            if (decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&in, decoded->ch_layout.nb_channels);
            else
                av_channel_layout_copy(&in, &decoded->ch_layout);
            const int rc = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, m_options.sampleRate, &in,
                                               AVSampleFormat(decoded->format), decoded->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&in);
            if (rc < 0 || swr_init(swr) < 0)
                return false;
            swrRate = decoded->sample_rate;
            swrFormat = decoded->format;
            av_channel_layout_uninit(&swrLayout);
            av_channel_layout_copy(&swrLayout, &decoded->ch_layout);
        }
        const int capacity = swr_get_out_samples(swr, decoded->nb_samples);
        if (capacity <= 0)
            return true;
        converted.resize(size_t(capacity) * DeviceMixer::kChannels);
        auto *out = reinterpret_cast<uint8_t *>(converted.data());
        const int frames = swr_convert(swr, &out, capacity, const_cast<const uint8_t **>(decoded->extended_data),
                                       decoded->nb_samples);
        if (frames < 0)
            return false;
        int done = 0;
        while (done < frames && !m_abort.load()) {
            done += m_pcm.Write(converted.data() + size_t(done) * DeviceMixer::kChannels, frames - done);
            if (done < frames) {
                if (!ready) {
                    ready = true;
                    MarkReady();
                }
                std::unique_lock lock(m_pcmWaitMutex);
                m_pcmWait.wait_for(lock, std::chrono::milliseconds(20));
            }
        }
        if (frames > 0 && !ready) {
            ready = true;
            MarkReady();
        }
        // After a stall the mixer may have stopped its device for want of audio.
        if (frames > 0 && m_playing.load(std::memory_order_relaxed))
            DeviceMixer::Instance().Nudge();
        return true;
    };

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

    while (!m_abort.load()) {
        const int rc = av_read_frame(format, packet);
        if (rc < 0)
            break;
        if (packet->stream_index == index) {
            size_t sideSize = 0;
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
            if (avcodec_send_packet(codec, packet) >= 0 && !drain()) {
                av_packet_unref(packet);
                error = BASS_ERROR_FILEFORM;
                break;
            }
        }
        av_packet_unref(packet);
    }
    if (!error && !m_abort.load()) {
        avcodec_send_packet(codec, nullptr);
        drain();
    }
    if (!ready && !error)
        error = m_abort.load() ? BASS_ERROR_TIMEOUT : noData();
    cleanup();
    return ready ? 0 : error;
}
