#pragma once

#include <QString>

// Where the program finds what it ships (the skin file, the user guide) and where it keeps the
// user's data, from the folder its binary runs in. A build folder and a copied program folder
// hold both beside the binary; an installed program runs from <prefix>/bin and finds them in
// <prefix>/share/tunvira, and an installed prefix is never written to.
namespace ProgramFiles {

// The folder of the read-only data, without a trailing '/'.
QString SharedFolder(const QString &programFolder);

// True when the binary runs from an installed prefix (no skin beside it, one in
// <prefix>/share/tunvira).
bool Installed(const QString &programFolder);

// The data folder (ends with '/'): the per-user one under $XDG_DATA_HOME for an installed
// program, otherwise the program folder's choice. Throws TunviraError as DataFolder::Locate.
QString DataFolderFor(const QString &programFolder, QString *notice = nullptr);

// The skin file and the guide's first page.
QString SkinFile(const QString &programFolder);
QString GuidePage(const QString &programFolder);

} // namespace ProgramFiles
