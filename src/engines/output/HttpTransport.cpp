/*
 * Drives one curl transfer on the calling thread in short waits, with a look at the sink, the
 * connect deadline and the stall time in each round. Curl calls the two callbacks from inside
 * curl_multi_perform; they pass the data to the sink and refresh m_lastByteMs, which the loop uses
 * as its stall clock. While the loop runs, m_multi is published under m_mutex, so that Wake can
 * cut a wait short from another thread.
 */
#include "engines/output/HttpTransport.h"

#include "engines/output/Bass.h"
#include "engines/output/CurlTransfer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace {

constexpr int kPollMs = 50;

// Whatever has no counterpart below, such as a refused connection or an HTTP error status, becomes
// BASS_ERROR_FILEOPEN.
int ConnectErrorFromCurl(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return BASS_ERROR_TIMEOUT;
    case CURLE_OUT_OF_MEMORY:
        return BASS_ERROR_MEM;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return BASS_ERROR_CERTIFICATE;
    default:
        return BASS_ERROR_FILEOPEN;
    }
}

} // namespace

void HttpTransport::Initialize() { CurlTransfer::InitializeOnce(); }

// A steady clock, so setting the system time cannot trip a timeout. Deadlines given to Run must be
// on this clock.
qint64 HttpTransport::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

size_t HttpTransport::HeaderCallback(char *data, size_t size, size_t count, void *user) {
    auto *self = static_cast<HttpTransport *>(user);
    self->m_lastByteMs.store(NowMs());
    return self->m_sink->OnHeader(data, size * count);
}

size_t HttpTransport::BodyCallback(char *data, size_t size, size_t count, void *user) {
    auto *self = static_cast<HttpTransport *>(user);
    self->m_lastByteMs.store(NowMs());
    const size_t taken = self->m_sink->OnBody(data, size * count);
    // Time the sink spent waiting for room is not the server's silence.
    self->m_lastByteMs.store(NowMs());
    return taken;
}

void HttpTransport::Wake() {
    // Held across the wake-up, so that Run cannot clear m_multi and free the handle in the middle
    // of the call.
    std::lock_guard lock(m_mutex);
    if (m_multi)
        curl_multi_wakeup(static_cast<CURLM *>(m_multi));
}

HttpTransport::Result HttpTransport::Run(const QByteArray &url, qint64 deadlineMs, int connectTimeoutMs,
                                         int stallMs, Sink &sink) {
    m_sink = &sink;
    m_lastByteMs.store(NowMs());
    Result result;
    // The lists outlive the transfer that points at them.
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> requestHeaders(
        curl_slist_append(nullptr, "Icy-MetaData: 1"), &curl_slist_free_all);
    // Shoutcast servers answer "ICY 200 OK" in place of an HTTP status line.
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> aliases(curl_slist_append(nullptr, "ICY 200"),
                                                                            &curl_slist_free_all);
    CurlTransfer transfer;
    if (!transfer.Made()) {
        result.setupFailed = true;
        return result;
    }
    CURL *curl = transfer.Easy();
    CURLM *multi = transfer.Multi();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, requestHeaders.get());
    curl_easy_setopt(curl, CURLOPT_HTTP200ALIASES, aliases.get());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tunvira/1.00");
    // A status of 400 or above ends as an error instead of sending its error page to the sink as
    // audio.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    // Curl takes 0 as its own long default, hence the floor of 1 ms.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(1, connectTimeoutMs)));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpTransport::HeaderCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpTransport::BodyCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    transfer.Begin();
    {
        std::lock_guard lock(m_mutex);
        m_multi = multi;
    }

    int running = 1;
    while (!sink.Stopped()) {
        if (curl_multi_perform(multi, &running) != CURLM_OK || !running)
            break;
        const qint64 now = NowMs();
        // The deadline counts only while connecting, the stall limit for the whole run: with
        // stallMs 10000 and the last byte at 5000, the run ends once the clock passes 15000.
        if ((sink.Connecting() && now > deadlineMs) || now - m_lastByteMs.load() > stallMs) {
            result.timedOut = true;
            break;
        }
        // A Wake that arrives just before this call is not lost; curl then returns from the poll
        // at once.
        curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
    {
        // Must happen before `transfer` goes out of scope and frees the handle.
        std::lock_guard lock(m_mutex);
        m_multi = nullptr;
    }
    // After a stop or a timeout no transfer has finished, so the code stays CURLE_OK and
    // result.error stays 0.
    const CURLcode code = transfer.Result(CURLE_OK);
    if (code != CURLE_OK)
        result.error = ConnectErrorFromCurl(code);
    return result;
}
