#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

// One running Tunvira per user. The running instance holds a lock file and listens on a local
// socket, both in a folder only the user can enter. A new start asks the running one to end
// and, should it not go at once, kills it; in either case only after checking that the lock
// holder is this program run by this user, so a reused process id never costs an unrelated
// process its life. User-interface thread only.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // runtimeFolder: where lock and socket live; empty means $XDG_RUNTIME_DIR/tunvira, or a
    // private folder in the temporary folder when that is unset.
    explicit SingleInstance(QString runtimeFolder = QString(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Ends a running instance (waiting at most timeoutMs for it to go), then takes the lock
    // and listens. Returns false when the lock is held by something that is not ours to end.
    bool Claim(int timeoutMs = 2000);

    // What the running instance does when a new start asks it to end; by default the process
    // ends at once with exit code -1, as if killed.
    void SetOnEndRequest(std::function<void()> onEndRequest) { m_onEndRequest = std::move(onEndRequest); }

    // Process id of the instance the last Claim ended, 0 when none.
    qint64 EndedProcessId() const { return m_endedPid; }

    // True when the process runs the same program file as this one under the same user.
    static bool IsThisProgramOfThisUser(qint64 pid);

    QString LockPath() const;
    QString SocketPath() const;

private:
    void OnNewConnection();
    bool EndRunningInstance(int timeoutMs);

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    std::function<void()> m_onEndRequest;
    qint64 m_endedPid = 0;
};
