#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class QWidget;

// Closes the next dialog that the user-interface thread opens after a given time, and can
// count the seconds left down in its caption. The caller arms it just before it opens a
// modal dialog; the dialog needs no cooperation. One dialog at a time; user-interface thread
// only (the dialog's own modal loop keeps the timer ticking).
class TimerDlg : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // milliseconds, steady

    static constexpr int kTickMs = 100;
    static constexpr int kMaxCaption = 500;

    // clock: empty means the steady system clock. runTimer false leaves the ticking to the
    // caller (tests call Tick() themselves).
    explicit TimerDlg(Clock clock = {}, bool runTimer = true, QObject *parent = nullptr);
    ~TimerDlg() override;

    void Arm(int timeoutMs, bool countdown);
    // Gives the served dialog its caption back and stops the timer.
    void Cancel();
    void Tick();

    bool HasTimer() const { return m_timer != nullptr; }
    QWidget *Target() const { return m_target; }

    // "(%d)%2s%s" with the seconds, one blank padded to two, and the caption.
    static QString CountdownCaption(int seconds, const QString &caption);

private:
    qint64 Now() const;

    Clock m_clock;
    bool m_runTimer;
    std::unique_ptr<QTimer> m_timer;
    QList<QPointer<QWidget>> m_windowsBefore;
    bool m_searched = false;
    QPointer<QWidget> m_target;
    qint64 m_startTick = 0;
    int m_timeoutMs = 0;
    bool m_countdown = false;
    QString m_savedCaption;
    int m_lastShown = 0;
};

// The program's one instance, serving the about box.
void ArmTimedClose(int timeoutMs, bool countdown);
void CancelTimedClose();
TimerDlg &TimedCloseInstance();
