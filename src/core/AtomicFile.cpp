#include "core/AtomicFile.h"

#include "core/TunviraError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace AtomicFile {

namespace {
[[noreturn]] void Fail(const QString &path, const QString &why) {
    throw TunviraError(QStringLiteral("Unable to write to %1. %2").arg(path, why));
}
} // namespace

#ifdef Q_OS_UNIX

void Replace(const QString &path, const QByteArray &content) {
    const QFileInfo target(path);
    // Renaming over the file would get past a read-only flag the user set (root included).
    if (target.exists() && !(target.permissions() & QFile::WriteOwner))
        Fail(path, QString::fromLocal8Bit(std::strerror(EACCES)));
    const QByteArray dir = QFile::encodeName(target.absolutePath());
    QByteArray scratch = dir + "/." + QFile::encodeName(target.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(scratch.data(), O_CLOEXEC);
    if (fd < 0)
        Fail(path, QString::fromLocal8Bit(std::strerror(errno)));

    int error = 0;
    struct stat old {};
    // Keep the old file's permissions; a new file gets what the umask gives.
    if (::stat(QFile::encodeName(target.absoluteFilePath()).constData(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    const char *at = content.constData();
    qint64 left = content.size();
    while (left > 0 && !error) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0) {
            if (errno != EINTR)
                error = errno;
            continue;
        }
        at += n;
        left -= n;
    }
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(scratch.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(scratch.constData());
        Fail(path, QString::fromLocal8Bit(std::strerror(error)));
    }
    // The rename itself is durable only once the folder is synced.
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

#else

void Replace(const QString &path, const QByteArray &content) {
    const QFileInfo target(path);
    if (target.exists() && !(target.permissions() & QFile::WriteOwner))
        Fail(path, QStringLiteral("The file is read-only."));
    QSaveFile file(path);
    // QSaveFile commits a short file when only the final flush fails; check each step.
    if (!file.open(QIODevice::WriteOnly))
        Fail(path, file.errorString());
    if (file.write(content) != content.size() || !file.flush()) {
        const QString why = file.errorString();
        file.cancelWriting();
        Fail(path, why);
    }
    if (!file.commit())
        Fail(path, file.errorString());
}

#endif

} // namespace AtomicFile
