#pragma once

#include <QString>
#include <functional>

// Whether the internet can be reached: a TCP connection to a well-known host, given up after
// a short time. Blocks the calling thread for at most timeoutMs; callers on the user-interface
// thread keep the time short.
namespace ConnectionCheck {

constexpr const char *kDefaultHost = "deb.debian.org";
constexpr quint16 kDefaultPort = 80;
constexpr int kDefaultTimeoutMs = 3000;

bool IsOnline(const QString &host = QString::fromLatin1(kDefaultHost), quint16 port = kDefaultPort,
              int timeoutMs = kDefaultTimeoutMs);
// The same on a thread that may have to give up early: returns false within about 50 ms once
// `cancelled` turns true. Runs a local event loop on the calling thread.
bool IsOnline(const QString &host, quint16 port, int timeoutMs,
              const std::function<bool()> &cancelled);

} // namespace ConnectionCheck
