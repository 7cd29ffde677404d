#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// A session bus of the test's own (dbus-daemon --session), made the process's session bus
// (DBUS_SESSION_BUS_ADDRESS) while it lives. Address() is empty when the daemon did not
// start; Error() says why.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    const QString &Address() const { return m_address; }
    const QString &Error() const { return m_error; }

private:
    QProcess m_daemon;
    QString m_address;
    QString m_error;
    QByteArray m_previous;
};
