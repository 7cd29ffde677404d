#include "engines/platform/SingleInstance.h"

#include "core/TunviraError.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>

#ifdef Q_OS_LINUX
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <cstdlib>

namespace {

const QByteArray kEndRequest = QByteArrayLiteral("end\n");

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
}

QString SingleInstance::LockPath() const { return m_folder + QStringLiteral("/instance.lock"); }

QString SingleInstance::SocketPath() const {
#ifdef Q_OS_LINUX
    return m_folder + QStringLiteral("/instance.socket");
#else
    return QStringLiteral("tunvira-instance");
#endif
}

bool SingleInstance::Claim(int timeoutMs) {
    EnsurePrivateFolder(m_folder);
    QElapsedTimer clock;
    clock.start();
    m_endedPid = 0;
    m_lock = std::make_unique<QLockFile>(LockPath());
    // A live instance holds its lock for days; only a dead holder makes it stale.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (!EndRunningInstance(timeoutMs))
            return false;
        const int left = int(qMax<qint64>(0, timeoutMs - clock.elapsed()));
        if (!m_lock->tryLock(0)) {
            // Its holder is known to be gone (it may linger as a zombie its parent has not
            // reaped yet); any other lock is left to the lock's own stale check.
            if (m_endedPid != 0)
                m_lock->removeStaleLockFile();
            if (!m_lock->tryLock(left))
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
            if (m_onEndRequest)
                m_onEndRequest();
            else
                std::_Exit(255);
        });
    }
}

#ifdef Q_OS_LINUX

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

bool SingleInstance::EndRunningInstance(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    // The socket's peer credentials name the live holder; the lock file names it when the
    // holder no longer listens.
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    const bool connected = socket.waitForConnected(qMin(300, timeoutMs));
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
    if (connected) {
        socket.write(kEndRequest);
        socket.waitForBytesWritten(qMin(200, timeoutMs));
    }
    const int politeMs = connected ? timeoutMs / 2 : 0;
    bool gone = WaitForEnd(pidfd, pid, politeMs);
    if (!gone) {
        if (pidfd >= 0)
            ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
        else
            ::kill(pid_t(pid), SIGKILL);
        gone = WaitForEnd(pidfd, pid, int(qMax<qint64>(0, timeoutMs - clock.elapsed())));
    }
    if (pidfd >= 0)
        ::close(pidfd);
    if (gone)
        m_endedPid = pid;
    return gone;
}

#else

bool SingleInstance::IsThisProgramOfThisUser(qint64) { return false; }

// Elsewhere the socket is per user, so only the request to end is used.
bool SingleInstance::EndRunningInstance(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (!socket.waitForConnected(qMin(300, timeoutMs)))
        return true;
    socket.write(kEndRequest);
    socket.waitForBytesWritten(qMin(200, timeoutMs));
    return socket.waitForDisconnected(timeoutMs);
}

#endif
