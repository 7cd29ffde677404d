#include "app/EndSignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};

void OnSignal(int number) {
    const int saved = errno;
    const char byte = char(number);
    // A full pipe already holds a request; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

void SetHandler(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Reads and writes the signal interrupts elsewhere in the program start again.
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals)
        ::sigaction(number, &action, nullptr);
}

} // namespace
#endif

EndSignals::EndSignals(QObject *parent) : QObject(parent) {
#ifdef Q_OS_UNIX
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return; // the signals keep their default: the program still ends, only not cleanly
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::Drain);
    SetHandler(OnSignal);
#endif
}

EndSignals::~EndSignals() {
#ifdef Q_OS_UNIX
    // Past the event loop nobody reads the pipe: a late signal ends the process outright.
    if (m_notifier)
        SetHandler(SIG_DFL);
#endif
}

void EndSignals::SetOnEnd(std::function<void()> onEnd) {
    m_onEnd = std::move(onEnd);
    if (m_requested)
        RunEnd();
}

void EndSignals::Drain() {
#ifdef Q_OS_UNIX
    char bytes[64];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
#endif
    m_requested = true;
    RunEnd();
}

void EndSignals::RunEnd() {
    if (m_ran || !m_onEnd)
        return;
    m_ran = true;
    m_onEnd();
}
