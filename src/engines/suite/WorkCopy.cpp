#include "engines/suite/WorkCopy.h"

#include "core/TunviraError.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

WorkCopy::WorkCopy(const QString &path, const QByteArray &prefix) : m_shown(path) {
    const QFileInfo info(path);
    m_target = info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath();
    const QFileInfo target(m_target);
    const QString suffix = target.suffix().isEmpty() ? QString() : QLatin1Char('.') + target.suffix();
    // Same folder, so the final rename never crosses a file system.
    for (int n = 0; m_work.isEmpty() || QFileInfo::exists(m_work); ++n)
        m_work = target.absolutePath() + QStringLiteral("/.%1.tunvira-%2-%3%4")
                                             .arg(target.completeBaseName())
                                             .arg(QCoreApplication::applicationPid())
                                             .arg(n)
                                             .arg(suffix);
    QFile in(m_target);
    QFile out(m_work);
    if (!in.open(QIODevice::ReadOnly))
        Fail(in.errorString());
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        Fail(out.errorString());
    out.setPermissions(in.permissions());
    if (!prefix.isEmpty() && out.write(prefix) != prefix.size())
        Fail(out.errorString());
    constexpr qint64 kBlock = 1 << 20;
    for (;;) {
        const QByteArray block = in.read(kBlock);
        if (block.isEmpty()) {
            if (in.error() != QFileDevice::NoError)
                Fail(in.errorString());
            break;
        }
        if (out.write(block) != block.size())
            Fail(out.errorString());
    }
    if (!out.flush())
        Fail(out.errorString());
}

WorkCopy::~WorkCopy() {
    if (!m_done && !m_work.isEmpty())
        QFile::remove(m_work);
}

void WorkCopy::Fail(const QString &why) {
    QFile::remove(m_work);
    m_done = true;
    throw TunviraError(QStringLiteral("The tags could not be written into %1: %2")
                           .arg(QDir::toNativeSeparators(m_shown), why));
}

void WorkCopy::Commit() {
#ifdef Q_OS_UNIX
    QFile work(m_work);
    if (!work.open(QIODevice::ReadWrite))
        Fail(work.errorString());
    if (::fsync(work.handle()) != 0)
        Fail(QString::fromLocal8Bit(std::strerror(errno)));
    work.close();
    if (::rename(QFile::encodeName(m_work).constData(), QFile::encodeName(m_target).constData()) != 0)
        Fail(QString::fromLocal8Bit(std::strerror(errno)));
#else
    QFile::remove(m_target + QStringLiteral(".old"));
    if (!QFile::rename(m_target, m_target + QStringLiteral(".old")))
        Fail(QStringLiteral("the file cannot be replaced"));
    if (!QFile::rename(m_work, m_target)) {
        QFile::rename(m_target + QStringLiteral(".old"), m_target);
        Fail(QStringLiteral("the file cannot be replaced"));
    }
    QFile::remove(m_target + QStringLiteral(".old"));
#endif
    m_done = true;
}
