#include "engines/platform/ConnectionCheck.h"

#include <QTcpSocket>

namespace ConnectionCheck {

bool IsOnline(const QString &host, quint16 port, int timeoutMs) {
    QTcpSocket socket;
    socket.connectToHost(host, port);
    const bool connected = socket.waitForConnected(timeoutMs);
    socket.abort();
    return connected;
}

} // namespace ConnectionCheck
