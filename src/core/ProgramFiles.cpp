/*
 * Tells an installed program from one in a folder of its own by where the skin file lies, and
 * derives the shared, data and help paths from that.
 */
#include "core/ProgramFiles.h"

#include "core/DataFolder.h"

#include <QDir>
#include <QFileInfo>

namespace ProgramFiles {

namespace {
const QString kSkinName = QStringLiteral("mp3enc.dll");

QString InstalledShare(const QString &programFolder) {
    return QDir::cleanPath(programFolder + QStringLiteral("/../share/tunvira"));
}
} // namespace

bool Installed(const QString &programFolder) {
    // A skin file beside the program wins, even when the share folder has one too. For "/usr/bin"
    // that folder is "/usr/share/tunvira".
    return !QFileInfo::exists(programFolder + QLatin1Char('/') + kSkinName) &&
           QFileInfo::exists(InstalledShare(programFolder) + QLatin1Char('/') + kSkinName);
}

QString SharedFolder(const QString &programFolder) {
    return Installed(programFolder) ? InstalledShare(programFolder) : programFolder;
}

QString DataFolderFor(const QString &programFolder, QString *notice) {
    // Only this branch passes `notice` on; for an installed program it stays untouched, and the
    // path is returned without creating the folder.
    if (!Installed(programFolder))
        return DataFolder::Locate(programFolder, notice);
    // The XDG rules ignore a relative value.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/tunvira/record/");
}

QString SkinFile(const QString &programFolder) { return SharedFolder(programFolder) + QLatin1Char('/') + kSkinName; }

QString GuidePage(const QString &programFolder) {
    return SharedFolder(programFolder) + QStringLiteral("/help/index.html");
}

} // namespace ProgramFiles
