/*
 * Asks the system to power off and returns the outcome as text. Outside Windows, Request passes
 * the system bus to Call, which sends the logind message and blocks for the reply; RequestOn does
 * the same over a named connection of its own. On Windows, Request enables the shutdown privilege
 * before calling ExitWindowsEx.
 */
#include "engines/platform/PowerOff.h"

#include <QDBusConnection>
#include <QDBusMessage>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");

QString Call(QDBusConnection bus, const QString &service) {
    // An empty result means success, so a missing connection without an error message still needs
    // a text here.
    if (!bus.isConnected())
        return bus.lastError().message().isEmpty() ? QStringLiteral("No system bus")
                                                   : bus.lastError().message();
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, kManagerPath, kManagerInterface, QStringLiteral("PowerOff"));
    // Not interactive: nobody may be at the computer when the schedule switches it off.
    call << false;
    // A reply that takes longer than 10 seconds also arrives as an error message, so a timeout is
    // returned as a failure.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage() : QString();
}

} // namespace

namespace PowerOff {

#ifdef Q_OS_WIN
QString Request() {
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        TOKEN_PRIVILEGES privileges {};
        LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        CloseHandle(token);
    }
    if (ExitWindowsEx(EWX_POWEROFF | EWX_FORCE, SHTDN_REASON_FLAG_PLANNED))
        return {};
    return QStringLiteral("Windows refused to switch off (error %1)").arg(GetLastError());
}
#else
QString Request() { return Call(QDBusConnection::systemBus(), kLogindService); }
#endif

QString RequestOn(const QString &busAddress, const QString &service) {
    const QString name = QStringLiteral("tunvira-poweroff");
    QString result = Call(QDBusConnection::connectToBus(busAddress, name), service);
    // connectToBus reuses an open connection of the same name, so the name is released for a later
    // call to reach its own address.
    QDBusConnection::disconnectFromBus(name);
    return result;
}

} // namespace PowerOff
