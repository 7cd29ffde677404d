#pragma once

// An ICY/HTTP stream server on 127.0.0.1 for tests, running on its own threads. It answers
// every request with the configured status line and header lines (sent byte for byte as
// given), then the audio with a metadata block every `metaint` bytes, and can misbehave the
// ways real radio servers do: stall, drop, dribble or never end its headers, send huge or
// split metadata, or send a body that is not audio.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class IcyServer {
public:
    struct Config {
        QByteArray statusLine = "ICY 200 OK";
        QList<QByteArray> headerLines; // without line ends; "icy-metaint:" is up to the test
        qint64 metaint = 0;            // 0: no metadata blocks in the body
        QByteArray audio;              // the body's audio bytes
        bool loop = true;              // repeat the audio forever, else close after it
        int bytesPerSecond = 0;        // body pacing; 0 = as fast as the client reads
        QByteArray rawBody;            // when set, sent as the whole body instead of the audio

        bool stallBeforeHeaders = false; // accept and read the request, then say nothing
        int headerDelayMs = 0;           // wait this long before the status line
        qint64 stallAfterBytes = -1;     // stop sending (keep the socket) after this many body bytes
        qint64 dropAfterBytes = -1;      // close the socket after this many body bytes
        int headerByteDelayMs = 0;       // dribble the headers one byte at a time
        bool endlessHeaders = false;     // keep sending header lines, never the blank line
        bool splitMetadata = false;      // send each metadata block byte by byte, apart in time
        // Titles placed by audio position: the first metadata block at or after each offset into
        // `audio` (first pass) carries its text, whatever SetTitle says.
        QList<QPair<qint64, QByteArray>> titlesAt;
    };

    explicit IcyServer(Config config);
    ~IcyServer();

    quint16 Port() const { return m_port; }
    QByteArray Url(const QByteArray &path = "/stream") const;

    // The metadata text ("StreamTitle='...';") of the next metadata blocks; the block after a
    // change carries it, later blocks are empty as real servers send them.
    void SetTitle(const QByteArray &metaText);
    QByteArray LastRequest() const;

    // Connections accepted so far, and those still open. A client's close is seen on the next
    // send, or at once while the server waits before its headers.
    int Accepted() const;
    int OpenConnections() const;
    // True once OpenConnections() == count (Accepted() >= accepted as well) within ms.
    bool WaitForConnections(int count, int ms, int accepted = 0);

    // Audio made by the ffmpeg tool: a stereo 44.1 kHz tone of `seconds` in `format`
    // ("mp3", "aac" (ADTS), "ogg" (Vorbis), "opus" (Ogg Opus)); Vorbis comments from `tags`
    // ("artist=..."). Empty when ffmpeg fails.
    static QByteArray MakeAudio(const QString &format, double seconds, const QStringList &tags = {},
                                double frequency = 440.0);

    // Lets a test build a whole metadata block of any length (padding excluded).
    static QByteArray MetaBlock(const QByteArray &text);

private:
    void AcceptLoop();
    void Serve(int fd);
    bool SendAll(int fd, const char *data, qsizetype length);
    bool WaitMs(int ms); // false once the server stops
    bool WaitMsOrPeerClose(int fd, int ms); // false once the server stops or the client closes
    void WaitForStop();

    Config m_config;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    std::vector<std::thread> m_clients;
    std::vector<int> m_clientFds;
    int m_accepted = 0;
    int m_open = 0;
    std::condition_variable m_connectionsChanged;
    QByteArray m_title;
    quint64 m_titleSerial = 0;
    QByteArray m_lastRequest;
};
