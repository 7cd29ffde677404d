/*
 * Closes a dialog by itself after a set time, optionally counting the seconds down in its title.
 * Arming comes before the dialog opens: it notes the top-level windows that already exist, and the
 * first tick takes the active window missing from that list as the target. Later ticks update the
 * title or ask the window to close. Every way out runs through Cancel, which restores the title
 * and clears the state.
 */
#include "app/TimerDlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

namespace {

qint64 SteadyNow() {
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

} // namespace

TimerDlg::TimerDlg(Clock clock, bool runTimer, QObject *parent)
    : QObject(parent), m_clock(std::move(clock)), m_runTimer(runTimer) {}

TimerDlg::~TimerDlg() { Cancel(); }

qint64 TimerDlg::Now() const { return m_clock ? m_clock() : SteadyNow(); }

// The single space is padded to width 2, so 5 and "Save" give "(5)  Save".
QString TimerDlg::CountdownCaption(int seconds, const QString &caption) {
    return QStringLiteral("(%1)%2%3").arg(seconds).arg(QStringLiteral(" "), 2).arg(caption);
}

void TimerDlg::Arm(int timeoutMs, bool countdown) {
    Cancel();
    for (QWidget *window : QApplication::topLevelWidgets())
        m_windowsBefore << window;
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setInterval(kTickMs);
        connect(m_timer.get(), &QTimer::timeout, this, &TimerDlg::Tick);
        // Without a running timer the object still exists, because Tick returns at once when there
        // is none.
        if (m_runTimer)
            m_timer->start();
    }
    m_startTick = Now();
    m_countdown = countdown;
    m_timeoutMs = timeoutMs;
}

void TimerDlg::Cancel() {
    if (m_target)
        m_target->setWindowTitle(m_savedCaption);
    // Deleted later: Cancel may run inside the timer's own tick.
    if (m_timer) {
        m_timer->stop();
        m_timer.release()->deleteLater();
    }
    m_windowsBefore.clear();
    m_searched = false;
    m_target = nullptr;
    m_timeoutMs = 0;
}

void TimerDlg::Tick() {
    if (!m_timer)
        return;
    if (!m_target && !m_searched) {
        // The first tick: the window that appeared since arming and is active is the dialog.
        // A window deleted since arming drops out of the list, so a new one at its address
        // still counts as new.
        m_searched = true;
        QWidget *active = QApplication::activeModalWidget();
        if (!active)
            active = QApplication::activeWindow();
        QWidget *found = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window != active || !window->isVisible() || !window->isEnabled())
                continue;
            if (!m_windowsBefore.contains(QPointer<QWidget>(window)))
                found = window;
        }
        // The search happens once: if no new active window is found on this tick, the timeout is
        // dropped.
        if (!found) {
            Cancel();
            return;
        }
        m_target = found;
        // The time counts from finding the dialog, not from arming.
        m_startTick = Now();
        m_savedCaption = found->windowTitle().left(kMaxCaption);
        m_lastShown = 0;
    }
    if (!m_target || !m_target->isVisible() || !m_target->isEnabled()) {
        Cancel();
        return;
    }
    // The 1 taken off keeps the first caption at the full count: with 5000 ms and nothing elapsed,
    // 4999 remains and 5999 / 1000 shows 5, not 6.
    const qint64 remaining = m_timeoutMs - (Now() - m_startTick) - 1;
    if (remaining <= 0) {
        // Closed through the event loop, as a posted close message would be.
        QMetaObject::invokeMethod(m_target.data(), "close", Qt::QueuedConnection);
        Cancel();
        return;
    }
    if (m_countdown) {
        const int seconds = int((remaining + 1000) / 1000);
        // The seconds are at least 1 here, so the starting value 0 forces the first title.
        if (seconds != m_lastShown) {
            m_target->setWindowTitle(CountdownCaption(seconds, m_savedCaption));
            m_lastShown = seconds;
        }
    }
}

TimerDlg &TimedCloseInstance() {
    // The application owns the instance; the guarded pointer turns null when it is deleted.
    static QPointer<TimerDlg> instance;
    if (!instance)
        instance = new TimerDlg({}, true, qApp);
    return *instance;
}

void ArmTimedClose(int timeoutMs, bool countdown) { TimedCloseInstance().Arm(timeoutMs, countdown); }

void CancelTimedClose() { TimedCloseInstance().Cancel(); }
