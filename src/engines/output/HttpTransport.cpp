#include "engines/output/HttpTransport.h"

#include "engines/output/Bass.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {

constexpr int kPollMs = 50;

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

} // namespace

void HttpTransport::Initialize() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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
    std::lock_guard lock(m_mutex);
    if (m_multi)
        curl_multi_wakeup(static_cast<CURLM *>(m_multi));
}

HttpTransport::Result HttpTransport::Run(const QByteArray &url, qint64 deadlineMs, int connectTimeoutMs,
                                         int stallMs, Sink &sink) {
    m_sink = &sink;
    m_lastByteMs.store(NowMs());
    Result result;
    CURL *curl = curl_easy_init();
    CURLM *multi = curl_multi_init();
    if (!curl || !multi) {
        if (curl)
            curl_easy_cleanup(curl);
        if (multi)
            curl_multi_cleanup(multi);
        result.setupFailed = true;
        return result;
    }
    curl_slist *requestHeaders = curl_slist_append(nullptr, "Icy-MetaData: 1");
    // Shoutcast servers answer "ICY 200 OK" in place of an HTTP status line.
    curl_slist *aliases = curl_slist_append(nullptr, "ICY 200");
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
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
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(1, connectTimeoutMs)));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpTransport::HeaderCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpTransport::BodyCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_multi_add_handle(multi, curl);
    {
        std::lock_guard lock(m_mutex);
        m_multi = multi;
    }

    CURLcode code = CURLE_OK;
    int running = 1;
    while (!sink.Stopped()) {
        if (curl_multi_perform(multi, &running) != CURLM_OK || !running)
            break;
        const qint64 now = NowMs();
        if ((sink.Connecting() && now > deadlineMs) || now - m_lastByteMs.load() > stallMs) {
            result.timedOut = true;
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
            code = msg->data.result;
    }
    curl_multi_remove_handle(multi, curl);
    curl_easy_cleanup(curl);
    curl_multi_cleanup(multi);
    curl_slist_free_all(requestHeaders);
    curl_slist_free_all(aliases);
    if (code != CURLE_OK)
        result.error = ConnectErrorFromCurl(code);
    return result;
}
