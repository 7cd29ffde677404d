#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// How one capped GET may go. The defaults suit a small document from a web server.
struct UrlFetchOptions {
    // Schemes libcurl may use, for the first request and for every redirect ("http,https").
    QByteArray protocols = "http,https";
    // Redirects followed; 0 leaves a redirect as the answer.
    int maxRedirects = 5;
    // The whole request, connect included, in milliseconds.
    int timeoutMs = 10000;
    // A longer body ends the transfer as TooLarge.
    qsizetype maxBytes = 1 << 20;
    // host[:port]; empty: no proxy at all; unset: libcurl's default (the environment's).
    std::optional<QByteArray> proxy;
    QByteArray userAgent = "Tunvira/1.00";
    // Polled from the fetching thread every few milliseconds; true gives up as Cancelled.
    std::function<bool()> cancelled;
};

struct UrlFetchResult {
    enum Outcome {
        Answered,    // the server answered; `status` says how
        Cancelled,   // `cancelled` turned true
        TimedOut,    // not done within timeoutMs
        TooLarge,    // the body went past maxBytes
        Unreachable, // no answer: refused, unknown host, TLS, a scheme not allowed, a bad address
    };
    Outcome outcome = Unreachable;
    long status = 0;  // the HTTP status of the last answer, when Answered
    QByteArray body;  // when Answered; empty otherwise
    QString error;    // libcurl's reason when Unreachable

    bool Ok() const { return outcome == Answered && status >= 200 && status < 300; }
};

// One GET with every limit in `options`. Blocks the calling thread until the answer, the
// timeout or a cancel (which it notices within a few milliseconds). Any thread.
UrlFetchResult FetchUrl(const QByteArray &url, const UrlFetchOptions &options);

// Fetches a small document over http or https (a station's playlist): redirects followed, at
// most maxBytes, all within timeoutMs. False (body empty) on any failure, an error status, a
// larger body or a cancel. Any thread.
bool FetchDocument(const QByteArray &url, qsizetype maxBytes, int timeoutMs,
                   const std::function<bool()> &cancelled, QByteArray *body);
