#pragma once

#include <QByteArray>
#include <atomic>
#include <cstddef>
#include <mutex>

// Fetches one HTTP(S) or ICY response with libcurl on the calling thread and hands its header
// lines and body bytes to a sink as they arrive. Asks for ICY metadata, follows up to five
// redirects (http and https only) and takes "ICY 200" for a status line.
class HttpTransport {
public:
    // Called on the thread that runs Run.
    class Sink {
    public:
        virtual ~Sink() = default;
        // Raw header line, line end included; a return other than length ends the transfer.
        virtual size_t OnHeader(const char *data, size_t length) = 0;
        // Body bytes; a return other than length ends the transfer.
        virtual size_t OnBody(const char *data, size_t length) = 0;
        virtual bool Stopped() const = 0;    // the transfer should end now
        virtual bool Connecting() const = 0; // the connect deadline still applies
    };

    struct Result {
        bool setupFailed = false; // curl could not be started
        bool timedOut = false;    // the connect deadline passed or the server stalled
        int error = 0;            // the output layer's code for curl's failure, 0 for none
    };

    // Runs until the response ends, the sink stops it, the connect deadline (an absolute
    // steady-clock time in ms, while the sink says it is connecting) passes, or no byte came
    // for stallMs.
    Result Run(const QByteArray &url, qint64 deadlineMs, int connectTimeoutMs, int stallMs, Sink &sink);
    // Any thread: a Run under way looks at the sink at once rather than after its poll.
    void Wake();

    // Once, before the first Run, on a thread that runs no other curl call meanwhile.
    static void Initialize();
    static qint64 NowMs();

private:
    static size_t HeaderCallback(char *data, size_t size, size_t count, void *user);
    static size_t BodyCallback(char *data, size_t size, size_t count, void *user);

    Sink *m_sink = nullptr;
    std::mutex m_mutex;
    void *m_multi = nullptr; // curl's multi handle while Run runs; under m_mutex
    std::atomic<qint64> m_lastByteMs{0};
};
