#pragma once

#include <QString>

class SettingsStore;

// The output folder as the settings keep it ("video" "path"). A Windows drive path as default
// means nothing elsewhere, so other systems default to the user's music folder.
namespace Tfm_settingPaths {

// The Options dialog and the folder browser default to "C:\music" on Windows.
QString DialogDefaultFolder();
// The recorder, the converter and the ripper default to "C:\My Music" on Windows.
QString OutputDefaultFolder();

// Appends the system's separator unless the folder already ends with '/' or '\'.
QString WithTrailingSeparator(const QString &folder);

// "video" "path" with the output default, created when missing (one level only: a missing
// parent is the user's to make), separator appended. Never throws: a folder that cannot be
// made shows up when the file in it cannot be created.
QString PrepareOutputFolder(const SettingsStore &store);

} // namespace Tfm_settingPaths
