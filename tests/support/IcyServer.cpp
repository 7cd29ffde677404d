#include "IcyServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

IcyServer::IcyServer(Config config) : m_config(std::move(config)) {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(m_listenFd, 16);
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

IcyServer::~IcyServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stop.store(true);
        // Wakes clients blocked in send() on a full socket.
        for (int fd : m_clientFds)
            ::shutdown(fd, SHUT_RDWR);
        m_stopped.notify_all();
    }
    m_acceptThread.join();
    for (std::thread &t : m_clients)
        t.join();
    ::close(m_listenFd);
}

QByteArray IcyServer::Url(const QByteArray &path) const {
    return "http://127.0.0.1:" + QByteArray::number(m_port) + path;
}

void IcyServer::SetTitle(const QByteArray &metaText) {
    std::lock_guard lock(m_mutex);
    m_title = metaText;
    ++m_titleSerial;
}

QByteArray IcyServer::LastRequest() const {
    std::lock_guard lock(m_mutex);
    return m_lastRequest;
}

int IcyServer::Accepted() const {
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

int IcyServer::OpenConnections() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

bool IcyServer::WaitForConnections(int count, int ms, int accepted) {
    std::unique_lock lock(m_mutex);
    return m_connectionsChanged.wait_for(lock, std::chrono::milliseconds(ms),
                                         [&] { return m_open == count && m_accepted >= accepted; });
}

bool IcyServer::WaitMsOrPeerClose(int fd, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_stop.load()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, int(std::min<qint64>(left.count(), 20))) > 0) {
            char byte;
            if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0)
                return false; // the client closed (or reset) the connection
        }
    }
    return false;
}

QByteArray IcyServer::MetaBlock(const QByteArray &text) {
    QByteArray body = text.left(255 * 16);
    body.append(QByteArray((16 - body.size() % 16) % 16, '\0'));
    return char(body.size() / 16) + body;
}

void IcyServer::AcceptLoop() {
    while (!m_stop.load()) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(m_mutex);
        if (m_stop.load()) {
            ::close(fd);
            break;
        }
        m_clientFds.push_back(fd);
        ++m_accepted;
        ++m_open;
        m_connectionsChanged.notify_all();
        m_clients.emplace_back([this, fd] {
            Serve(fd);
            {
                std::lock_guard lock(m_mutex);
                std::erase(m_clientFds, fd);
                --m_open;
                m_connectionsChanged.notify_all();
            }
            ::close(fd);
        });
    }
}

bool IcyServer::SendAll(int fd, const char *data, qsizetype length) {
    while (length > 0) {
        if (m_stop.load())
            return false;
        const ssize_t n = ::send(fd, data, size_t(length), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        length -= n;
    }
    return true;
}

bool IcyServer::WaitMs(int ms) {
    std::unique_lock lock(m_mutex);
    return !m_stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

void IcyServer::WaitForStop() {
    std::unique_lock lock(m_mutex);
    m_stopped.wait(lock, [this] { return m_stop.load(); });
}

void IcyServer::Serve(int fd) {
    QByteArray request;
    while (!request.contains("\r\n\r\n") && request.size() < 16384 && !m_stop.load()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buf[2048];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        request.append(buf, n);
    }
    {
        std::lock_guard lock(m_mutex);
        m_lastRequest = request;
    }
    const Config &c = m_config;
    auto done = [&] { ::shutdown(fd, SHUT_WR); };

    if (c.stallBeforeHeaders) {
        WaitForStop();
        return done();
    }
    if (c.headerDelayMs > 0 && !WaitMsOrPeerClose(fd, c.headerDelayMs))
        return done();
    QByteArray head = c.statusLine + "\r\n";
    for (const QByteArray &line : c.headerLines)
        head += line + "\r\n";
    if (c.endlessHeaders) {
        if (!SendAll(fd, head.constData(), head.size()))
            return done();
        for (int i = 0;; ++i) {
            const QByteArray line = "X-Filler-" + QByteArray::number(i) + ": more\r\n";
            if (!SendAll(fd, line.constData(), line.size()) || !WaitMs(5))
                break;
        }
        return done();
    }
    head += "\r\n";
    if (c.headerByteDelayMs > 0) {
        for (char ch : head)
            if (!SendAll(fd, &ch, 1) || !WaitMs(c.headerByteDelayMs))
                return done();
    } else if (!SendAll(fd, head.constData(), head.size())) {
        return done();
    }
    if (!c.rawBody.isEmpty()) {
        SendAll(fd, c.rawBody.constData(), c.rawBody.size());
        return done();
    }
    if (c.audio.isEmpty())
        return done();

    const auto start = std::chrono::steady_clock::now();
    qint64 sent = 0;
    qint64 untilMeta = c.metaint;
    qsizetype pos = 0;
    quint64 titleSent = 0;
    qint64 audioSent = 0;
    qsizetype nextPlaced = 0;
    // Sends body bytes, honouring drop, stall and pacing; false when this client is finished.
    auto body = [&](const char *data, qsizetype length, bool slow) -> bool {
        for (qsizetype off = 0; off < length;) {
            qsizetype n = length - off;
            if (slow)
                n = 1;
            if (c.dropAfterBytes >= 0)
                n = std::min<qsizetype>(n, c.dropAfterBytes - sent);
            if (c.stallAfterBytes >= 0)
                n = std::min<qsizetype>(n, c.stallAfterBytes - sent);
            if (n <= 0) {
                if (c.stallAfterBytes >= 0 && sent >= c.stallAfterBytes)
                    WaitForStop();
                return false;
            }
            if (!SendAll(fd, data + off, n))
                return false;
            off += n;
            sent += n;
            if (slow && !WaitMs(2))
                return false;
            if (c.bytesPerSecond > 0) {
                const auto due = start + std::chrono::milliseconds(sent * 1000 / c.bytesPerSecond);
                std::unique_lock lock(m_mutex);
                if (m_stopped.wait_until(lock, due, [this] { return m_stop.load(); }))
                    return false;
            }
        }
        return true;
    };
    while (!m_stop.load()) {
        qsizetype n = std::min<qsizetype>(4096, c.audio.size() - pos);
        if (c.metaint > 0)
            n = std::min<qsizetype>(n, untilMeta);
        if (!body(c.audio.constData() + pos, n, false))
            break;
        pos += n;
        audioSent += n;
        untilMeta -= n;
        if (c.metaint > 0 && untilMeta == 0) {
            QByteArray block(1, '\0');
            {
                std::lock_guard lock(m_mutex);
                if (m_titleSerial != titleSent) {
                    block = MetaBlock(m_title);
                    titleSent = m_titleSerial;
                }
            }
            while (nextPlaced < c.titlesAt.size() && c.titlesAt[nextPlaced].first <= audioSent)
                block = MetaBlock(c.titlesAt[nextPlaced++].second);
            if (!body(block.constData(), block.size(), c.splitMetadata))
                break;
            untilMeta = c.metaint;
        }
        if (pos == c.audio.size()) {
            if (!c.loop)
                break;
            pos = 0;
        }
    }
    done();
}

QByteArray IcyServer::MakeAudio(const QString &format, double seconds, const QStringList &tags, double frequency) {
    QTemporaryDir dir;
    const QString ext = format == "aac" ? "aac" : format;
    const QString out = dir.filePath("tone." + ext);
    QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i",
                     QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=%2").arg(frequency).arg(seconds),
                     "-ac", "2"};
    if (format == "mp3")
        args << "-c:a" << "libmp3lame" << "-b:a" << "128k" << "-id3v2_version" << "0" << "-write_xing" << "0";
    else if (format == "aac")
        args << "-c:a" << "aac" << "-b:a" << "128k" << "-f" << "adts";
    else if (format == "ogg")
        args << "-c:a" << "libvorbis" << "-q:a" << "3";
    else if (format == "opus")
        args << "-c:a" << "libopus" << "-b:a" << "96k" << "-ar" << "48000";
    for (const QString &tag : tags)
        args << "-metadata" << tag;
    args << out;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", args);
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
