#include "core/DataFolder.h"

#include "core/TunviraError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace DataFolder {

namespace {
bool FolderWritable(const QString &folder) {
    QDir().mkpath(folder);
    QTemporaryFile probe(folder + QStringLiteral("/.tunvira-probe-XXXXXX"));
    return probe.open();
}
} // namespace

QString Locate(const QString &programFolder) {
    const QString beside = programFolder + QStringLiteral("/record/");
    if (QFileInfo(programFolder).isWritable() && FolderWritable(beside))
        return beside;
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/tunvira/record/");
}

const QStringList &DataFileNames() {
    static const QStringList names = {
        QStringLiteral("radio.dat"), QStringLiteral("history.dat"), QStringLiteral("favorites.dat"),
        QStringLiteral("tp.dat"),    QStringLiteral("tt.txt"),      QStringLiteral("treetext.txt"),
        QStringLiteral("music.dat")};
    return names;
}

void EnsureFolder(const QString &folder) {
    if (!QDir().mkpath(folder))
        throw TunviraError(QStringLiteral("Cannot create the data folder \"%1\".").arg(folder));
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
