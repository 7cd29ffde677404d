#pragma once

#include <QString>

// Switches the computer off: logind's PowerOff over the system bus on Linux, ExitWindowsEx
// with the shutdown privilege on Windows. Returns an empty text on success, else the system's
// reason, for the caller to word. User-interface thread.
namespace PowerOff {

QString Request();
// The same call on another bus and service name; tests hand in a stand-in there.
QString RequestOn(const QString &busAddress, const QString &service);

} // namespace PowerOff
