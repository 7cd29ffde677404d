#include "engines/output/UrlStream.h"

#include "engines/output/Bass.h"
#include "engines/output/Icy.h"

#include <algorithm>
#include <chrono>
#include <vector>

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

qint64 UrlStream::MetaPosition() const {
    std::lock_guard lock(m_mutex);
    return m_metaPosition;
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
    const qint64 before = m_framesPlayed.load(std::memory_order_relaxed);
    const int n = int(m_pcm.Read(out, std::size_t(frames) * kChannels) / kChannels);
    m_framesPlayed.fetch_add(n, std::memory_order_relaxed);
    // Titles whose first frame is in this block are heard now.
    while (n > 0) {
        if (m_nextMetaFrame < 0 && !m_metaFrames.Pop(m_nextMetaFrame)) {
            m_nextMetaFrame = -1;
            break;
        }
        if (m_nextMetaFrame >= before + n)
            break;
        const qint64 at = DeviceMixer::Instance().BlockPosition() + std::max<qint64>(0, m_nextMetaFrame - before);
        if (!m_metaHeard.Push(at))
            break;
        m_nextMetaFrame = -1;
    }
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

void UrlStream::SetMeta(const QByteArray &text, qint64 position) {
    {
        std::lock_guard lock(m_mutex);
        if (text.isEmpty() || text == m_meta)
            return;
        m_meta = text;
        m_metaPosition = position;
    }
    if (m_events && !m_abort.load())
        m_events(Event::Meta, 0);
}

bool UrlStream::TakeFirstMeta(const QByteArray &text) {
    {
        std::lock_guard lock(m_mutex);
        if (m_firstMetaTaken)
            return false;
        m_firstMetaTaken = true;
    }
    SetMeta(text, -1);
    return true;
}

// Decoder thread.
void UrlStream::ScheduleMeta(const QByteArray &text) {
    if (text.isEmpty() || TakeFirstMeta(text) || text == m_lastScheduled)
        return;
    m_lastScheduled = text;
    if (m_metaFrames.Push(m_framesQueued))
        m_metaScheduled.push_back(text);
    else if (!m_metaScheduled.empty())
        m_metaScheduled.back() = text; // a flood of titles: the newest replaces the last waiting
}

// Decoder thread.
void UrlStream::DeliverHeardMeta() {
    qint64 at;
    while (m_metaHeard.Pop(at)) {
        if (m_metaScheduled.empty())
            continue;
        const QByteArray text = std::move(m_metaScheduled.front());
        m_metaScheduled.pop_front();
        SetMeta(text, at);
    }
}

// Decoder thread: titles whose block stood before this packet start with its audio.
void UrlStream::PacketAt(qint64 bytePosition) {
    DeliverHeardMeta();
    std::vector<QByteArray> due;
    {
        std::lock_guard lock(m_mutex);
        while (!m_metaRead.empty() && (bytePosition < 0 || m_metaRead.front().first <= bytePosition)) {
            due.push_back(std::move(m_metaRead.front().second));
            m_metaRead.pop_front();
        }
    }
    for (const QByteArray &text : due)
        ScheduleMeta(text);
}

qsizetype UrlStream::ReadBytes(char *out, qsizetype length) {
    for (;;) {
        DeliverHeardMeta();
        // Waiting for the network must not hold back a title the mixer has reached.
        const qsizetype n = m_bytes.Read(out, length, m_metaScheduled.empty() ? 1000 : 20);
        if (n >= 0)
            return n;
    }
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
                m_audioBytes += n;
            },
            [this](const QByteArray &text) {
                if (TakeFirstMeta(text))
                    return;
                std::lock_guard lock(m_mutex);
                // A server flooding titles ahead of its audio: the oldest unplayed ones go.
                if (m_metaRead.size() >= 256)
                    m_metaRead.pop_front();
                m_metaRead.emplace_back(m_audioBytes, text);
            });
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
        while (!m_abort.load() && m_pcm.Size() > 0) {
            m_pcmWait.wait_for(lock, std::chrono::milliseconds(20));
            DeliverHeardMeta();
        }
    }
    DeliverHeardMeta();
    m_decoderDone.store(true);
    if (!m_abort.load() && m_events)
        m_events(Event::End, m_endDetail.load());
}

// Decoder thread: the ring holds at most m_pcmLimit samples, however large its power of two.
int UrlStream::PutAudio(const float *frames, int count) {
    const std::size_t used = m_pcm.Size();
    if (used == 0)
        m_ranEmpty = true;
    const std::size_t room = used < m_pcmLimit ? (m_pcmLimit - used) / kChannels : 0;
    const std::size_t n = std::min(std::size_t(count), room);
    const int written = int(m_pcm.Write(frames, n * kChannels) / kChannels);
    m_framesQueued += written;
    return written;
}

void UrlStream::WaitForRoom() {
    {
        // The ring is full with seconds of audio: looking again ten times a second is enough,
        // unless a title waits to be told when it is heard.
        std::unique_lock lock(m_pcmWaitMutex);
        if (!m_abort.load())
            m_pcmWait.wait_for(lock, std::chrono::milliseconds(m_metaScheduled.empty() ? 100 : 20));
    }
    DeliverHeardMeta();
}

void UrlStream::AudioQueued() {
    // After a stall the mixer may have stopped its device for want of audio. While the ring
    // holds audio the device runs: a nudge then would only wake the mixer for nothing.
    if (!m_ranEmpty)
        return;
    m_ranEmpty = false;
    if (m_playing.load(std::memory_order_relaxed))
        DeviceMixer::Instance().Nudge();
}

// Streams without ICY metadata (Ogg from icecast) carry their titles as comments.
void UrlStream::CommentsChanged(const QByteArray &meta) {
    if (!HasIcyMetadata())
        ScheduleMeta(meta);
}

int UrlStream::NoDataError() const {
    std::lock_guard lock(m_mutex);
    return m_sawBody ? BASS_ERROR_FILEFORM : BASS_ERROR_FILEOPEN;
}
