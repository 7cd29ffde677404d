#include "support/SmallDisk.h"

#include <QFile>

#include <utility>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

SmallDisk::SmallDisk(int megabytes) {
    if (::geteuid() == 0) {
        const QByteArray options = "size=" + QByteArray::number(megabytes) + "m,nr_inodes=4096";
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0,
                            options.constData()) == 0;
    }
}

SmallDisk::~SmallDisk() {
    Free();
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0700);
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

void SmallDisk::Fill() {
    if (m_mounted) {
        m_filler = m_dir.filePath(QStringLiteral(".filler"));
        const int fd = ::open(QFile::encodeName(m_filler).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        static const char block[4096] = {};
        // Large blocks first, then single bytes, so not one byte is left.
        for (size_t size : {sizeof block, size_t(1)})
            while (::write(fd, block, size) == ssize_t(size)) {
            }
        ::close(fd);
        // And the last inode, so not even an empty file or a folder can be made.
        for (int i = 0;; ++i) {
            const QString name = m_dir.filePath(QStringLiteral(".inode%1").arg(i));
            const int f = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (f < 0)
                break;
            ::close(f);
            m_inodes << name;
        }
        return;
    }
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    m_limited = true;
}

void SmallDisk::Free() {
    for (const QString &name : std::exchange(m_inodes, {}))
        QFile::remove(name);
    if (!m_filler.isEmpty()) {
        QFile::remove(m_filler);
        m_filler.clear();
    }
    if (m_limited) {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        m_limited = false;
    }
}

void SmallDisk::MakeReadOnly() {
    const QByteArray path = QFile::encodeName(m_dir.path());
    if (m_mounted)
        ::mount("tmpfs", path.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr);
    else
        ::chmod(path.constData(), 0555);
}

QString SmallDisk::Reason() const {
    return QString::fromLocal8Bit(std::strerror(m_mounted ? ENOSPC : EFBIG));
}
