#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// A logout, a shutdown, Ctrl+C or a closed terminal (SIGTERM, SIGINT, SIGHUP) ends Tunvira the
// ordinary way instead of killing it: running work is closed whole and the trees are saved.
// The handler only writes the signal into a pipe; the event loop reads it and runs the end.
// One per process, made on the user-interface thread after the application object.
class EndSignals : public QObject {
    Q_OBJECT
public:
    explicit EndSignals(QObject *parent = nullptr);
    ~EndSignals() override;

    // What ending means; a signal that came before this is set is acted on here and now.
    // It runs once: repeated signals while the program ends change nothing.
    void SetOnEnd(std::function<void()> onEnd);

    // True once a signal asked for the end (whether or not it has run yet).
    bool Requested() const { return m_requested; }

private:
    void Drain();
    void RunEnd();

    QSocketNotifier *m_notifier = nullptr;
    std::function<void()> m_onEnd;
    bool m_requested = false;
    bool m_ran = false;
};
