#include "engines/output/UrlStream.h"

#include "engines/output/Bass.h"
#include "engines/output/Icy.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr qsizetype kByteQueueCapacity = 512 * 1024;
constexpr int kPcmSeconds = 4;
constexpr int kChannels = DeviceMixer::kChannels;
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

// The ring's size in samples: a power of two that holds kPcmSeconds of stereo.
std::size_t RingSamples(int sampleRate) {
    const std::size_t want = std::size_t(std::max(1, sampleRate)) * kPcmSeconds * kChannels;
    std::size_t size = 2;
    while (size < want)
        size *= 2;
    return size;
}

} // namespace

UrlStream::UrlStream(QByteArray url, UrlStreamOptions options, EventSink events)
    : m_url(std::move(url)), m_options(options), m_events(std::move(events)),
      m_bytes(kByteQueueCapacity), m_pcm(RingSamples(options.sampleRate)),
      m_pcmLimit(std::size_t(std::max(1, options.sampleRate)) * kPcmSeconds * kChannels) {}

UrlStream::~UrlStream() { Close(); }

int UrlStream::Connect() {
    HttpTransport::Initialize();
    StreamDecoder::Initialize();
    m_deadlineMs = HttpTransport::NowMs() + m_options.connectDeadlineMs;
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
    const int n = int(m_pcm.Read(out, std::size_t(frames) * kChannels) / kChannels);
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
        m_stateChanged.notify_all();
    }
    // The transport may sit in a poll; closing should not wait for it.
    m_http.Wake();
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
    return m_abort.load() ? 0 : length;
}

// Transport thread.
void UrlStream::TransportMain() {
    const HttpTransport::Result result =
        m_http.Run(m_url, m_deadlineMs, m_options.connectDeadlineMs, m_options.stallMs, *this);
    if (result.setupFailed) {
        Fail(BASS_ERROR_MEM);
        m_bytes.Finish();
        return;
    }
    if (Connecting() && !m_abort.load()) {
        if (result.timedOut)
            Fail(BASS_ERROR_TIMEOUT);
        else if (result.error)
            Fail(result.error);
    }
    if (result.timedOut)
        m_endDetail.store(BASS_ERROR_TIMEOUT);
    // After a drop or a stall the decoder plays out what it has and the stream ends.
    m_bytes.Finish();
}

bool UrlStream::Connecting() const {
    std::lock_guard lock(m_mutex);
    return m_state == State::Connecting;
}

void UrlStream::DecoderMain() {
    const int error = StreamDecoder::Run(*this, m_options.sampleRate);
    if (error) {
        Fail(error);
        return;
    }
    if (m_abort.load())
        return;
    // Let what is decoded play out before the stream reports its end.
    {
        std::unique_lock lock(m_pcmWaitMutex);
        while (!m_abort.load() && m_pcm.Size() > 0)
            m_pcmWait.wait_for(lock, std::chrono::milliseconds(20));
    }
    m_decoderDone.store(true);
    if (!m_abort.load() && m_events)
        m_events(Event::End, m_endDetail.load());
}

// Decoder thread: the ring holds at most m_pcmLimit samples, however large its power of two.
int UrlStream::PutAudio(const float *frames, int count) {
    const std::size_t used = m_pcm.Size();
    const std::size_t room = used < m_pcmLimit ? (m_pcmLimit - used) / kChannels : 0;
    const std::size_t n = std::min(std::size_t(count), room);
    return int(m_pcm.Write(frames, n * kChannels) / kChannels);
}

void UrlStream::WaitForRoom() {
    std::unique_lock lock(m_pcmWaitMutex);
    if (!m_abort.load())
        m_pcmWait.wait_for(lock, std::chrono::milliseconds(20));
}

void UrlStream::AudioQueued() {
    // After a stall the mixer may have stopped its device for want of audio.
    if (m_playing.load(std::memory_order_relaxed))
        DeviceMixer::Instance().Nudge();
}

// Streams without ICY metadata (Ogg from icecast) carry their titles as comments.
void UrlStream::CommentsChanged(const QByteArray &meta) {
    if (!HasIcyMetadata())
        SetMeta(meta);
}

int UrlStream::NoDataError() const {
    std::lock_guard lock(m_mutex);
    return m_sawBody ? BASS_ERROR_FILEFORM : BASS_ERROR_FILEOPEN;
}
