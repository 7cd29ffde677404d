/*
 * Runs FetchUrl against local IcyServer instances that give prepared HTTP replies, and checks the
 * outcome, status, body and error text that come back. A table covers the limits on size,
 * redirects, schemes and time, with a fresh server for each row. The last test ends a stalled
 * request from another thread, through an atomic flag that the fetch reads by a callback.
 */
#include "engines/output/UrlFetch.h"

#include "support/IcyServer.h"

#include <QElapsedTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The status holds code and reason together: "404 Not Found" gives the line "HTTP/1.0 404 Not
// Found".
IcyServer::Config Http(const QByteArray &status, const QByteArray &body, QList<QByteArray> headers = {}) {
    IcyServer::Config c;
    c.statusLine = "HTTP/1.0 " + status;
    c.headerLines = headers;
    c.rawBody = body;
    c.loop = false;
    return c;
}

TEST(UrlFetch, EachLimitEndsTheRequestTheWayItSays) {
    // Must be up before the table is built, since its address goes into the Location headers of
    // the redirect rows.
    IcyServer target(Http("200 OK", "moved here"));
    const QByteArray there = target.Url("/doc");
    struct Case {
        const char *name;
        IcyServer::Config server;
        UrlFetchOptions options;
        UrlFetchResult::Outcome outcome;
        long status;
        QByteArray body;
    };
    UrlFetchOptions small;
    // One byte less than the five of "hello", so that row goes over the limit.
    small.maxBytes = 4;
    UrlFetchOptions noRedirects;
    noRedirects.maxRedirects = 0;
    UrlFetchOptions httpsOnly;
    httpsOnly.protocols = "https";
    UrlFetchOptions quick;
    quick.timeoutMs = 300;
    IcyServer::Config stalled = Http("200 OK", "late");
    stalled.stallBeforeHeaders = true;
    const Case cases[] = {
        {"answered", Http("200 OK", "hello"), {}, UrlFetchResult::Answered, 200, "hello"},
        {"error status kept", Http("404 Not Found", "none"), {}, UrlFetchResult::Answered, 404, "none"},
        {"redirect followed", Http("302 Found", "", {"Location: " + there}), {}, UrlFetchResult::Answered, 200,
         "moved here"},
        {"redirect left as the answer", Http("302 Found", "", {"Location: " + there}), noRedirects,
         UrlFetchResult::Answered, 302, ""},
        {"redirect to a scheme not allowed", Http("302 Found", "", {"Location: file:///etc/passwd"}), {},
         UrlFetchResult::Unreachable, 0, ""},
        {"scheme not allowed", Http("200 OK", "plain"), httpsOnly, UrlFetchResult::Unreachable, 0, ""},
        {"too large", Http("200 OK", "hello"), small, UrlFetchResult::TooLarge, 0, ""},
        {"too slow", stalled, quick, UrlFetchResult::TimedOut, 0, ""},
    };
    for (const Case &c : cases) {
        IcyServer server(c.server);
        const UrlFetchResult result = FetchUrl(server.Url("/doc"), c.options);
        EXPECT_EQ(result.outcome, c.outcome) << c.name << ": " << result.error.toStdString();
        // For the other outcomes the 0 in the table is only a filler and is not compared.
        if (c.outcome == UrlFetchResult::Answered) {
            EXPECT_EQ(result.status, c.status) << c.name;
        }
        EXPECT_EQ(result.body, c.body) << c.name;
        // Error text goes with Unreachable alone: an answer, even a 404, and the size and time
        // limits leave it empty.
        EXPECT_EQ(result.outcome == UrlFetchResult::Unreachable, !result.error.isEmpty()) << c.name;
    }
}

TEST(UrlFetch, ACancelEndsAStalledRequestAtOnce) {
    IcyServer::Config config = Http("200 OK", "never");
    config.stallBeforeHeaders = true;
    IcyServer server(config);
    std::atomic<bool> cancel{false};
    UrlFetchOptions options;
    // Far above the two seconds allowed below, so a quick end can only come from the cancel.
    options.timeoutMs = 60000;
    options.cancelled = [&] { return cancel.load(); };
    UrlFetchResult result;
    std::thread fetch([&] { result = FetchUrl(server.Url("/doc"), options); });
    ASSERT_TRUE(server.WaitForConnections(1, 10000, 1));
    QElapsedTimer clock;
    clock.start();
    cancel = true;
    // The fetch thread writes result, so it may be read only after the join.
    fetch.join();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(result.outcome, UrlFetchResult::Cancelled);
}

} // namespace
