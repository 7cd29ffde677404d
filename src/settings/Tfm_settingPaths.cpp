#include "settings/Tfm_settingPaths.h"

#include "settings/SettingsStore.h"

#include <QDir>
#include <QStandardPaths>

namespace Tfm_settingPaths {

namespace {
QString MusicFolder() {
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty())
        music = QDir::homePath() + QStringLiteral("/Music");
    return music;
}
} // namespace

QString DialogDefaultFolder() {
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\music");
#else
    return MusicFolder();
#endif
}

QString OutputDefaultFolder() {
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\My Music");
#else
    return MusicFolder();
#endif
}

QString WithTrailingSeparator(const QString &folder) {
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder;
#ifdef Q_OS_WIN
    return folder + QLatin1Char('\\');
#else
    return folder + QLatin1Char('/');
#endif
}

QString PrepareOutputFolder(const SettingsStore &store) {
    const QString folder =
        store.ReadString(QStringLiteral("video"), QStringLiteral("path"), OutputDefaultFolder());
    if (!folder.isEmpty() && !QDir(folder).exists())
        QDir().mkdir(folder);
    return WithTrailingSeparator(folder);
}

} // namespace Tfm_settingPaths
