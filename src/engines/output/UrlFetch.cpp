/*
 * Fetches one document of limited size on the calling thread. FetchUrl alternates
 * curl_multi_perform with short waits and asks the cancel callback in each round, while Collect
 * gathers the body from inside the perform call. Whatever ended the loop is then sorted into a
 * single outcome, and the body is kept only for Answered. FetchDocument reduces that outcome to
 * success or failure.
 */
#include "engines/output/UrlFetch.h"

#include "engines/output/CurlTransfer.h"

#include <algorithm>

namespace {

// Bounds how long a cancel can go unnoticed while the network is silent.
constexpr int kPollMs = 20;

struct Sink {
    QByteArray *body;
    qsizetype maxBytes;
    // Records why Collect refused data, since curl itself reports just a write error.
    bool tooLarge = false;
};

size_t Collect(char *data, size_t size, size_t count, void *user) {
    auto *sink = static_cast<Sink *>(user);
    const size_t length = size * count;
    // The limit itself is allowed: with maxBytes 100 and 90 bytes held, 10 more fit, while 11 end
    // the transfer.
    if (sink->body->size() + qsizetype(length) > sink->maxBytes) {
        sink->tooLarge = true;
        return 0; // ends the transfer as an error
    }
    sink->body->append(data, qsizetype(length));
    return length;
}

} // namespace

UrlFetchResult FetchUrl(const QByteArray &url, const UrlFetchOptions &options) {
    UrlFetchResult result;
    CurlTransfer transfer;
    if (!transfer.Made()) {
        result.error = QStringLiteral("The network library could not be started.");
        return result;
    }
    CURL *curl = transfer.Easy();
    Sink sink{&result.body, options.maxBytes};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, options.protocols.constData());
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, options.protocols.constData());
    // With no redirects allowed, following is switched off, so the redirect is the answer; a limit
    // of 0 with following on would make it an error. Negative values become 0 below because curl
    // reads -1 as unlimited.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(std::max(options.maxRedirects, 0)));
    if (options.proxy)
        curl_easy_setopt(curl, CURLOPT_PROXY, options.proxy->constData()); // "" disables any proxy
    if (!options.userAgent.isEmpty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, options.userAgent.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Curl takes 0 as no timeout at all, hence the floor of 1 ms.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(std::max(1, options.timeoutMs)));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    transfer.Begin();

    // The multi interface lets the loop look at the cancel flag between waits; an easy
    // perform would sit in a stalled connect until the timeout.
    bool cancelled = false;
    // Stands if curl_multi_perform fails, so that such a fetch ends as Unreachable with an error
    // text.
    CURLcode code = CURLE_ABORTED_BY_CALLBACK;
    int running = 1;
    for (;;) {
        // Asked before the first perform, so a fetch that is already cancelled sends nothing.
        if (options.cancelled && options.cancelled()) {
            cancelled = true;
            break;
        }
        if (curl_multi_perform(transfer.Multi(), &running) != CURLM_OK)
            break;
        if (!running) {
            code = transfer.Result(code);
            break;
        }
        curl_multi_poll(transfer.Multi(), nullptr, 0, kPollMs, nullptr);
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);

    // The order matters: a body over the limit also leaves a write error in `code`, so tooLarge
    // has to be tested first. An error status such as 404 still counts as Answered.
    if (cancelled)
        result.outcome = UrlFetchResult::Cancelled;
    else if (sink.tooLarge)
        result.outcome = UrlFetchResult::TooLarge;
    else if (code == CURLE_OPERATION_TIMEDOUT)
        result.outcome = UrlFetchResult::TimedOut;
    else if (code == CURLE_OK)
        result.outcome = UrlFetchResult::Answered;
    else
        result.error = QString::fromUtf8(curl_easy_strerror(code));
    if (result.outcome != UrlFetchResult::Answered)
        result.body.clear();
    return result;
}

// *body is replaced in either case, so earlier contents do not survive a failure.
bool FetchDocument(const QByteArray &url, qsizetype maxBytes, int timeoutMs,
                   const std::function<bool()> &cancelled, QByteArray *body) {
    UrlFetchOptions options;
    options.maxBytes = maxBytes;
    options.timeoutMs = timeoutMs;
    options.cancelled = cancelled;
    UrlFetchResult result = FetchUrl(url, options);
    // Only an error status counts as a failure here: a playlist may come with any 2xx or 3xx.
    const bool ok = result.outcome == UrlFetchResult::Answered && result.status < 400;
    *body = ok ? std::move(result.body) : QByteArray();
    return ok;
}
