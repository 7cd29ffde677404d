/*
 * Starts outside programs detached from this one and hands URLs to the desktop. On Unix,
 * StartDetached resolves the program and builds its argument array first, then creates the child
 * through posix_spawn or through fork and ExecInChild. Both routes apply the same setup: a new
 * session, an empty signal mask and default SIGPIPE handling. Elsewhere QProcess does the
 * starting.
 */
#include "engines/platform/ChildProcess.h"

#include <QDesktopServices>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;
#else
#include <QProcess>
#endif

namespace ChildProcess {

#ifdef Q_OS_UNIX

namespace {

#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
// posix_spawn can close a whole range of descriptors only from glibc 2.34 on; older versions take
// the fork route below.
#define TUNVIRA_SPAWN_CLOSEFROM 1
#endif

#ifndef TUNVIRA_SPAWN_CLOSEFROM
// The child side of the fallback: only async-signal-safe calls between fork and exec.
[[noreturn]] void ExecInChild(const char *path, char *const argv[]) {
    // The signal mask and ignored signals survive exec, so both are reset before the new program
    // is loaded.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    setsid();
    const int null = open("/dev/null", O_RDONLY);
    // If descriptor 0 was closed before, open returns 0 itself; closing it then would leave the
    // child without an input.
    if (null >= 0 && null != 0) {
        dup2(null, 0);
        close(null);
    }
    // The loop bound follows the descriptor limit: 1024 closes 3 to 1023, anything above 1048576
    // is cut to that, and an unlimited or unreadable limit gives 65536.
    rlimit limit{};
    const int top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                        ? int(std::min<rlim_t>(limit.rlim_cur, 1 << 20))
                        : 1 << 16;
    for (int fd = 3; fd < top; ++fd)
        close(fd);
    execve(path, argv, environ);
    // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied from
    // the parent, which must not run or be flushed twice.
    _exit(127);
}
#endif

} // namespace

qint64 StartDetached(const QString &program, const QStringList &arguments, QString *error) {
    const QString path = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1 was not found").arg(program);
        return -1;
    }
    // argv only borrows the buffers held in texts, so texts must be complete before the pointers
    // are taken and stay alive until the child is started.
    std::vector<QByteArray> texts{QFile::encodeName(path)};
    for (const QString &argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int result = 0;
#ifdef TUNVIRA_SPAWN_CLOSEFROM
    {
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        // A signal the program ignores or blocks (SIGPIPE for its sockets) is the child's again.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        result = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
#else
    pid = fork();
    if (pid == 0)
        ExecInChild(argv[0], argv.data());
    // posix_spawn returns its error number directly, so the fork route saves errno in the same
    // form for the shared check below.
    result = pid < 0 ? errno : 0;
#endif
    if (result != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(result));
        return -1;
    }
    // The child outlives nothing of ours; its exit status is collected so it leaves no zombie.
    std::thread([pid] {
        // A signal can interrupt the wait before the child ends, so EINTR starts it again.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return pid;
}

bool OpenUrl(const QUrl &url) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty())
        return StartDetached(opener, {url.toString(QUrl::FullyEncoded)}) > 0;
    return QDesktopServices::openUrl(url);
}

#else

qint64 StartDetached(const QString &program, const QStringList &arguments, QString *error) {
    qint64 pid = -1;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!process.startDetached(&pid) && error)
        *error = process.errorString();
    return pid;
}

bool OpenUrl(const QUrl &url) { return QDesktopServices::openUrl(url); }

#endif

} // namespace ChildProcess
