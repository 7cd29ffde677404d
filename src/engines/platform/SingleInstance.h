#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

// One running Tunvira per user. The running instance holds a lock file and listens on a local
// socket, both in a folder only the user can enter. A new start asks the running one to end;
// the running one answers at once, finishes its work and goes. Only one that does not answer
// (or does not go within a generous time) is killed, and only after checking that the lock
// holder is this program run by this user, so a reused process id never costs an unrelated
// process its life.
//
// Starts made at once (a file manager opening several files runs one start per file) take
// turns in the order they were made: each start queues under its process start time, and a
// start replaces the running instance only once every earlier start has settled, that is has
// handed its files to the library. So every start's file lands, in order, and the last start
// is the one left running. User-interface thread only.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // runtimeFolder: where lock and socket live; empty means $XDG_RUNTIME_DIR/tunvira, or a
    // private folder in the temporary folder when that is unset.
    explicit SingleInstance(QString runtimeFolder = QString(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Joins the queue of starts. Call it first thing in main: the queue orders starts by when
    // their processes were made, and a start not yet queued cannot be waited for. Claim joins
    // by itself when this was not called.
    void EnterQueue();

    // Waits for this start's turn, ends a running instance (one that does not answer within
    // answerMs is killed), then takes the lock and listens. Returns false only when the lock
    // is held by something that is not ours to end.
    bool Claim(int answerMs = 5000);

    // This start has handed its files over; the next start may now replace it.
    void Settled();

    // What the running instance does when a newer start asks it to end: finish its work and
    // quit. A request that comes before this is set waits for it, so a start that is still
    // handing its files over is not ended half-way.
    void SetOnEndRequest(std::function<void()> onEndRequest);

    // Process id of the instance the last Claim ended, 0 when none.
    qint64 EndedProcessId() const { return m_endedPid; }

    // True when the process runs the same program file as this one under the same user.
    static bool IsThisProgramOfThisUser(qint64 pid);

    QString LockPath() const;
    QString SocketPath() const;

private:
    void OnNewConnection();
    void WaitForTurn();
    bool EndRunningInstance(int answerMs);
    QString QueueFolder() const;

    QString m_folder;
    void MoveInQueue(const QString &state);

    QString m_queueEntry; // this start's file in the queue, without its state; empty when not queued
    QString m_queueState; // "", ".claiming" or ".settled"
    bool m_endRequested = false;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    std::function<void()> m_onEndRequest;
    qint64 m_endedPid = 0;
};
