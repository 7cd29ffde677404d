#include "engines/output/UrlFetch.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>

namespace {

constexpr int kPollMs = 20;

struct Fetch {
    QByteArray *body;
    qsizetype maxBytes;
    bool tooLarge = false;
};

size_t Collect(char *data, size_t size, size_t count, void *user) {
    auto *fetch = static_cast<Fetch *>(user);
    const size_t length = size * count;
    if (fetch->body->size() + qsizetype(length) > fetch->maxBytes) {
        fetch->tooLarge = true;
        return 0;
    }
    fetch->body->append(data, qsizetype(length));
    return length;
}

} // namespace

bool FetchDocument(const QByteArray &url, qsizetype maxBytes, int timeoutMs,
                   const std::function<bool()> &cancelled, QByteArray *body) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    body->clear();
    CURL *curl = curl_easy_init();
    CURLM *multi = curl_multi_init();
    if (!curl || !multi) {
        if (curl)
            curl_easy_cleanup(curl);
        if (multi)
            curl_multi_cleanup(multi);
        return false;
    }
    Fetch fetch{body, maxBytes};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tunvira/1.00");
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(std::max(1, timeoutMs)));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetch);
    curl_multi_add_handle(multi, curl);

    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    int running = 1;
    while (!(cancelled && cancelled())) {
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        if (!running) {
            int left = 0;
            while (CURLMsg *msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE)
                    result = msg->data.result;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
    curl_multi_remove_handle(multi, curl);
    curl_easy_cleanup(curl);
    curl_multi_cleanup(multi);
    if (result != CURLE_OK || fetch.tooLarge) {
        body->clear();
        return false;
    }
    return true;
}
