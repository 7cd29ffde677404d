#include "core/DataFolder.h"

#include "core/TunviraError.h"

#include <cstdio>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace DataFolder {

namespace {
// Errors that mean "this folder is not ours to write", as opposed to a full disk.
bool IsRefusal(int error) { return error == EACCES || error == EPERM || error == EROFS; }

QString Reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
} // namespace

QString Locate(const QString &programFolder) {
    const QString beside = programFolder + QStringLiteral("/record/");
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString perUser = base + QStringLiteral("/tunvira/record/");
#ifdef Q_OS_UNIX
    const QByteArray besideName = QFile::encodeName(beside);
    if (QFileInfo(beside).isDir()) {
        if (::access(besideName.constData(), W_OK) == 0 || !IsRefusal(errno))
            return beside;
        return perUser;
    }
    if (QFileInfo(perUser).isDir())
        return perUser; // chosen at an earlier first start
    if (::mkdir(besideName.constData(), 0777) == 0)
        return beside;
    const int error = errno;
    if (IsRefusal(error) || error == ENOENT)
        return perUser;
    throw TunviraError(QStringLiteral("Cannot create the data folder \"%1\". %2").arg(beside, Reason(error)));
#else
    if (QFileInfo(beside).isDir() || QDir().mkpath(beside))
        return beside;
    return perUser;
#endif
}

QString KeepAside(const QString &path) {
    QString aside = path + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".damaged-%1").arg(n);
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        throw TunviraError(QStringLiteral("Cannot keep the damaged file \"%1\" aside. %2").arg(path, Reason(errno)));
    return aside;
}

const QStringList &DataFileNames() {
    static const QStringList names = {
        QStringLiteral("radio.dat"), QStringLiteral("history.dat"), QStringLiteral("favorites.dat"),
        QStringLiteral("tp.dat"),    QStringLiteral("tt.txt"),      QStringLiteral("treetext.txt"),
        QStringLiteral("music.dat")};
    return names;
}

void EnsureFolder(const QString &folder) {
    if (QFileInfo(folder).isDir())
        return;
#ifdef Q_OS_UNIX
    // mkpath would hide the reason; create the parents, then the folder itself.
    QDir().mkpath(QFileInfo(QDir::cleanPath(folder)).absolutePath());
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0 && errno != EEXIST)
        throw TunviraError(QStringLiteral("Cannot create the data folder \"%1\". %2").arg(folder, Reason(errno)));
#else
    if (!QDir().mkpath(folder))
        throw TunviraError(QStringLiteral("Cannot create the data folder \"%1\".").arg(folder));
#endif
}

bool EnsureFile(const QString &folder, const QString &name) {
    const QString path = QDir(folder).filePath(name);
    if (QFileInfo::exists(path))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw TunviraError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()));
    return false;
}

} // namespace DataFolder
