#include "core/DataFolder.h"

#include "core/AtomicFile.h"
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

bool HoldsData(const QString &folder) {
    for (const QString &name : DataFileNames())
        if (QFileInfo(folder + name).size() > 0)
            return true;
    return false;
}

// The data files of a library that can no longer be written, copied into the per-user folder
// so the user meets the library they had. A copy that fails half-way is taken back, so the
// next start tries again rather than taking the half as the library.
QString AdoptLibrary(const QString &from, const QString &to, const QString &why) {
    if (!HoldsData(from) || HoldsData(to))
        return {};
    const QString intro =
        QStringLiteral("The data folder \"%1\" cannot be written (%2).").arg(QDir::toNativeSeparators(from), why);
    QStringList copied;
    try {
        EnsureFolder(to);
        for (const QString &name : DataFileNames()) {
            QFile source(from + name);
            if (!source.exists())
                continue;
            if (!QFileInfo(source).isFile() || !source.open(QIODevice::ReadOnly))
                throw TunviraError(
                    QStringLiteral("Cannot read \"%1\". %2").arg(source.fileName(), source.errorString()));
            const QByteArray bytes = source.readAll();
            if (source.error() != QFileDevice::NoError)
                throw TunviraError(
                    QStringLiteral("Cannot read \"%1\". %2").arg(source.fileName(), source.errorString()));
            AtomicFile::Replace(to + name, bytes);
            copied << to + name;
        }
    } catch (const TunviraError &e) {
        for (const QString &path : copied)
            QFile::remove(path);
        return intro + QStringLiteral(" Its library could not be copied to \"%1\": %2\nTunvira starts with an "
                                      "empty library there; nothing in \"%3\" was changed.")
                           .arg(QDir::toNativeSeparators(to), e.Message(), QDir::toNativeSeparators(from));
    }
    return intro + QStringLiteral(" Tunvira keeps its data in \"%1\" from now on, starting from a copy of your "
                                  "library and stations; the originals stay as they were.")
                       .arg(QDir::toNativeSeparators(to));
}
} // namespace

QString Locate(const QString &programFolder, QString *notice) {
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
        const QString why = Reason(errno);
        const QString told = AdoptLibrary(beside, perUser, why);
        if (notice)
            *notice = told;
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
