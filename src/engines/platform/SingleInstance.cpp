#include "engines/platform/SingleInstance.h"

#include "core/TunviraError.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

const QByteArray kEndRequest = QByteArrayLiteral("end\n");
// The running instance's answer: it will finish its work and go.
const QByteArray kEndAnswer = QByteArrayLiteral("ending\n");
// How long an instance that answered may take to stop its work, save and go (milliseconds).
constexpr int kFinishMs = 30000;
// How long a start waits for the starts before it to settle (milliseconds); past that a stuck
// one is ended like any running instance.
constexpr int kTurnMs = 60000;
// A process of this program made at most this long before us (milliseconds) that has not
// queued may still be loading: it is waited for, for at most as long.
constexpr int kLoadMs = 3000;
// A queue entry is named by its key; while its start is past its turn and still handing its
// files over it ends in kClaiming, once done in kSettled.
const QString kClaiming = QStringLiteral(".claiming");
const QString kSettled = QStringLiteral(".settled");

#ifdef Q_OS_LINUX
QString DefaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return runtime + QStringLiteral("/tunvira");
    return QDir::tempPath() + QStringLiteral("/tunvira-") + QString::number(::getuid());
}

// The folder must be ours alone: another user who could place a lock or socket there could
// make us end a process or keep us from starting.
void EnsurePrivateFolder(const QString &folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw TunviraError(QStringLiteral("Unable to create %1").arg(folder));
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        throw TunviraError(QStringLiteral("%1 does not belong to this user").arg(folder));
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        throw TunviraError(QStringLiteral("Unable to protect %1").arg(folder));
}

bool PeerCredentials(qintptr descriptor, qint64 *pid, uid_t *uid) {
    ucred cred {};
    socklen_t size = sizeof(cred);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return false;
    *pid = cred.pid;
    *uid = cred.uid;
    return true;
}

QString ExecutableOf(const QString &pid) {
    QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    // A program file replaced since the process started reads "<path> (deleted)".
    target.remove(QRegularExpression(QStringLiteral(" \\(deleted\\)$")));
    return target;
}

// Start time of a live process in clock ticks since boot; -1 when it is gone or a zombie.
qint64 StartTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    // After the name: the state (field 3), ..., the start time (field 22).
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X")
        return -1;
    bool ok = false;
    const qint64 ticks = fields[19].toLongLong(&ok);
    return ok ? ticks : -1;
}

// A start's place in the queue: when its process was made, then its id. The name sorts like
// the key.
struct QueueKey {
    qint64 ticks = -1;
    qint64 pid = 0;
    QString Name() const {
        return QStringLiteral("%1-%2")
            .arg(ticks, 20, 10, QLatin1Char('0'))
            .arg(pid, 10, 10, QLatin1Char('0'));
    }
    static QueueKey Parse(QString name) {
        for (const QString &state : {kClaiming, kSettled})
            if (name.endsWith(state))
                name.chop(state.size());
        const QStringList parts = name.split(QLatin1Char('-'));
        QueueKey key;
        bool a = false, b = false;
        if (parts.size() == 2) {
            key.ticks = parts[0].toLongLong(&a);
            key.pid = parts[1].toLongLong(&b);
        }
        if (!a || !b || key.pid <= 0)
            key.ticks = -1;
        return key;
    }
    bool operator<(const QueueKey &o) const { return ticks != o.ticks ? ticks < o.ticks : pid < o.pid; }
};

QueueKey OwnKey() { return QueueKey{StartTicks(::getpid()), ::getpid()}; }

qint64 ParentOf(const QString &pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 ? -1 : text.mid(close + 2).split(' ').value(1).toLongLong();
}

// A process made at most kLoadMs before `mine`, not in `queued`, that is a start still
// loading, about to queue: one of this very program file, or one our parent made that has not
// become a program of its own yet (a file manager starting several files forks them one
// after the other, and the first may reach its program file last). A start of another queue
// folder looks the same; the caller bounds the wait for these.
bool LoadingEarlierStart(const QueueKey &mine, const QSet<QString> &queued) {
    const QString ours = ExecutableOf(QStringLiteral("self"));
    const QString parentPid = QString::number(::getppid());
    const QString parents = ExecutableOf(parentPid);
    // Measured against our own start: the clock of /proc/uptime drifts from the start times.
    const qint64 loadTicks = qint64(kLoadMs) * ::sysconf(_SC_CLK_TCK) / 1000;
    if (ours.isEmpty())
        return false;
    const QStringList entries =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == mine.pid)
            continue;
        const QueueKey key{StartTicks(pid), pid};
        if (key.ticks < 0 || !(key < mine) || mine.ticks - key.ticks > loadTicks)
            continue;
        if (queued.contains(key.Name()))
            continue;
        const QString theirs = ExecutableOf(entry);
        if (theirs == ours ||
            (!parents.isEmpty() && theirs == parents && QString::number(ParentOf(entry)) == parentPid))
            return true;
    }
    return false;
}

// Holds the queue's lock, so that a start joins the queue and another takes its turn one
// after the other, never in between.
class QueueGuard {
public:
    explicit QueueGuard(const QString &folder) {
        m_fd = ::open(QFile::encodeName(folder + QStringLiteral("/.lock")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~QueueGuard() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    QueueGuard(const QueueGuard &) = delete;
    QueueGuard &operator=(const QueueGuard &) = delete;

private:
    int m_fd = -1;
};

// Waits up to ms for the process behind pidfd (or pid, when pidfd is -1) to end.
bool WaitForEnd(int pidfd, qint64 pid, int ms) {
    if (pidfd >= 0) {
        pollfd entry {pidfd, POLLIN, 0};
        return ::poll(&entry, 1, ms) > 0;
    }
    QDeadlineTimer deadline(ms);
    while (::kill(pid_t(pid), 0) == 0) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}
#else
QString DefaultFolder() { return QDir::tempPath() + QStringLiteral("/tunvira"); }
void EnsurePrivateFolder(const QString &folder) { QDir().mkpath(folder); }
#endif

} // namespace

SingleInstance::SingleInstance(QString runtimeFolder, QObject *parent)
    : QObject(parent), m_folder(runtimeFolder.isEmpty() ? DefaultFolder() : std::move(runtimeFolder)) {}

SingleInstance::~SingleInstance() {
    if (m_server)
        m_server->close();
    if (!m_queueEntry.isEmpty())
        QFile::remove(m_queueEntry + m_queueState);
}

QString SingleInstance::QueueFolder() const { return m_folder + QStringLiteral("/starts"); }

void SingleInstance::EnterQueue() {
#ifdef Q_OS_LINUX
    if (!m_queueEntry.isEmpty())
        return;
    try {
        EnsurePrivateFolder(m_folder);
    } catch (const TunviraError &) {
        return; // Claim reports it
    }
    const QByteArray folder = QFile::encodeName(QueueFolder());
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return; // unordered starts still end each other properly
    const QueueKey key = OwnKey();
    if (key.ticks < 0)
        return;
    QueueGuard guard(QueueFolder());
    QFile entry(QueueFolder() + QLatin1Char('/') + key.Name());
    if (entry.open(QIODevice::WriteOnly))
        m_queueEntry = entry.fileName();
#endif
}

void SingleInstance::MoveInQueue(const QString &state) {
    if (m_queueEntry.isEmpty() || m_queueState == state)
        return;
    if (QFile::rename(m_queueEntry + m_queueState, m_queueEntry + state))
        m_queueState = state;
}

void SingleInstance::Settled() { MoveInQueue(kSettled); }

void SingleInstance::SetOnEndRequest(std::function<void()> onEndRequest) {
    m_onEndRequest = std::move(onEndRequest);
    if (m_endRequested && m_onEndRequest)
        QTimer::singleShot(0, this, m_onEndRequest);
}

QString SingleInstance::LockPath() const { return m_folder + QStringLiteral("/instance.lock"); }

QString SingleInstance::SocketPath() const {
#ifdef Q_OS_LINUX
    return m_folder + QStringLiteral("/instance.socket");
#else
    return QStringLiteral("tunvira-instance");
#endif
}

bool SingleInstance::Claim(int answerMs) {
    EnsurePrivateFolder(m_folder);
    EnterQueue();
    WaitForTurn();
    m_endedPid = 0;
    m_lock = std::make_unique<QLockFile>(LockPath());
    // A live instance holds its lock for days; only a dead holder makes it stale.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (!EndRunningInstance(answerMs))
            return false;
        if (!m_lock->tryLock(0)) {
            // Its holder is known to be gone (it may linger as a zombie its parent has not
            // reaped yet); any other lock is left to the lock's own stale check.
            if (m_endedPid != 0)
                m_lock->removeStaleLockFile();
            if (!m_lock->tryLock(answerMs))
                return false;
        }
    }
    // We hold the lock, so a socket left behind is a dead instance's.
    QLocalServer::removeServer(SocketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
    // Without the socket a later start still ends us, by the lock's process id.
    m_server->listen(SocketPath());
    return true;
}

void SingleInstance::OnNewConnection() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine();
#ifdef Q_OS_LINUX
            qint64 pid = 0;
            uid_t uid = 0;
            if (!PeerCredentials(socket->socketDescriptor(), &pid, &uid) || uid != ::getuid())
                return;
#endif
            if (line != kEndRequest)
                return;
            socket->write(kEndAnswer);
            socket->flush();
            if (m_endRequested)
                return;
            m_endRequested = true;
            // After this slot, so the answer is on its way before the work starts.
            if (m_onEndRequest)
                QTimer::singleShot(0, this, m_onEndRequest);
        });
    }
}

#ifdef Q_OS_LINUX

void SingleInstance::WaitForTurn() {
    if (m_queueEntry.isEmpty())
        return;
    const QueueKey mine = QueueKey::Parse(QFileInfo(m_queueEntry).fileName());
    QDeadlineTimer deadline(kTurnMs);
    QDeadlineTimer loading(kLoadMs);
    for (;;) {
        // Starts before this one that are still waiting, and one that is past its turn but
        // has not handed its files over, go first.
        QueueGuard guard(QueueFolder());
        QDir queue(QueueFolder());
        QSet<QString> queued;
        bool wait = false;
        for (const QString &name : queue.entryList(QDir::Files, QDir::Name)) {
            const QueueKey key = QueueKey::Parse(name);
            if (key.ticks < 0 || key.pid == mine.pid)
                continue;
            if (StartTicks(key.pid) != key.ticks) {
                queue.remove(name); // its process is gone
                continue;
            }
            queued.insert(key.Name());
            if (name.endsWith(kClaiming) || (key < mine && !name.endsWith(kSettled)))
                wait = true;
        }
        if (!wait && !loading.hasExpired())
            wait = LoadingEarlierStart(mine, queued);
        if (!wait || deadline.hasExpired()) {
            MoveInQueue(kClaiming);
            return;
        }
        QThread::msleep(20);
    }
}

bool SingleInstance::IsThisProgramOfThisUser(qint64 pid) {
    if (pid <= 0)
        return false;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    bool sameUser = false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:")) {
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            sameUser = !ids.isEmpty() && ids.first().toLongLong() == qint64(::getuid());
            break;
        }
    }
    if (!sameUser)
        return false;
    const QString theirs = ExecutableOf(QString::number(pid));
    const QString ours = ExecutableOf(QStringLiteral("self"));
    if (theirs.isEmpty() || ours.isEmpty())
        return false;
    // The same program file, or Tunvira started from another folder.
    return theirs == ours || QFileInfo(theirs).fileName() == QFileInfo(ours).fileName();
}

bool SingleInstance::EndRunningInstance(int answerMs) {
    // The socket's peer credentials name the live holder; the lock file names it when the
    // holder no longer listens.
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    const bool connected = socket.waitForConnected(qMin(300, answerMs));
    qint64 pid = 0;
    if (connected) {
        uid_t uid = 0;
        if (!PeerCredentials(socket.socketDescriptor(), &pid, &uid) || uid != ::getuid())
            return false;
    } else {
        QString host, app;
        if (!m_lock->getLockInfo(&pid, &host, &app))
            return true; // unreadable lock: leave it to the lock's own stale check
        if (!host.isEmpty() && host != QSysInfo::machineHostName())
            return false;
    }
    if (pid <= 0 || pid == qint64(::getpid()))
        return pid <= 0;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    // Pin the process before checking it, so the signal cannot reach a successor that took
    // over the id in between.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (!IsThisProgramOfThisUser(pid)) {
        if (pidfd >= 0)
            ::close(pidfd);
        return false;
    }
    // One that answers gets the time to stop its work and save; one that does not, or that
    // no longer listens, is stuck and is killed.
    bool answered = false;
    if (connected) {
        socket.write(kEndRequest);
        socket.waitForBytesWritten(qMin(200, answerMs));
        QDeadlineTimer deadline(answerMs);
        while (!socket.canReadLine() && !deadline.hasExpired() &&
               socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
        }
        answered = socket.canReadLine() && socket.readLine() == kEndAnswer;
    }
    bool gone = answered && WaitForEnd(pidfd, pid, kFinishMs);
    if (!gone) {
        if (pidfd >= 0)
            ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
        else
            ::kill(pid_t(pid), SIGKILL);
        gone = WaitForEnd(pidfd, pid, answerMs);
    }
    if (pidfd >= 0)
        ::close(pidfd);
    if (gone)
        m_endedPid = pid;
    return gone;
}

#else

bool SingleInstance::IsThisProgramOfThisUser(qint64) { return false; }

void SingleInstance::WaitForTurn() {}

// Elsewhere the socket is per user, so only the request to end is used.
bool SingleInstance::EndRunningInstance(int answerMs) {
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (!socket.waitForConnected(qMin(300, answerMs)))
        return true;
    socket.write(kEndRequest);
    socket.waitForBytesWritten(qMin(200, answerMs));
    return socket.waitForDisconnected(kFinishMs);
}

#endif
