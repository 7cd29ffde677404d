#pragma once

#include <QString>
#include <QStringList>

// Where Tunvira keeps its data files: the program folder + "record/" when that is writable,
// else $XDG_DATA_HOME/tunvira/record/. The returned path ends with '/'.
namespace DataFolder {

QString Locate(const QString &programFolder);

// The seven data files, in the order start-up creates them.
const QStringList &DataFileNames();

// Creates the folder when missing; throws TunviraError when it cannot be made.
void EnsureFolder(const QString &folder);

// Creates `name` with zero length in `folder` when missing. Returns true when it existed
// before. Throws TunviraError when it cannot be created.
bool EnsureFile(const QString &folder, const QString &name);

} // namespace DataFolder
