/*
 * Tries one TCP connection and reports whether it was established, sending no data of its own. The
 * first overload blocks in the socket's own wait; the second runs an event loop until connection,
 * error, timeout or cancellation, checking the last two every 50 ms.
 */
#include "engines/platform/ConnectionCheck.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

namespace ConnectionCheck {

bool IsOnline(const QString &host, quint16 port, int timeoutMs) {
    QTcpSocket socket;
    socket.connectToHost(host, port);
    const bool connected = socket.waitForConnected(timeoutMs);
    socket.abort();
    return connected;
}

bool IsOnline(const QString &host, quint16 port, int timeoutMs,
              const std::function<bool()> &cancelled) {
    QTcpSocket socket;
    QEventLoop loop;
    QTimer tick;
    QElapsedTimer clock;
    bool connected = false;
    QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] {
        connected = true;
        loop.quit();
    });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, [&] { loop.quit(); });
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (clock.elapsed() >= timeoutMs || (cancelled && cancelled()))
            loop.quit();
    });
    clock.start();
    tick.start(50);
    socket.connectToHost(host, port);
    // A connection attempt that failed at once has already called quit, which does nothing before
    // exec, so the loop is not entered.
    if (socket.state() != QAbstractSocket::UnconnectedState && !(cancelled && cancelled()))
        loop.exec();
    socket.abort();
    return connected;
}

} // namespace ConnectionCheck
