#pragma once

#include <QString>
#include <QStringList>

// Where Tunvira keeps its data files: the program folder + "record/", or
// $XDG_DATA_HOME/tunvira/record/ when the program folder cannot be written at all. The choice
// is made once, at the first start, and remembered by the folder it creates. A program folder
// that is only full is not a reason to move: the user would find an empty library. The
// returned path ends with '/'.
namespace DataFolder {

// Throws TunviraError with the system's reason when the first start can create neither.
// When the program folder holds a library that cannot be written and the per-user folder
// holds none, the per-user folder starts as a copy of it, and *notice gets what the user is
// to be told (the copy, or why it failed); it stays empty otherwise.
QString Locate(const QString &programFolder, QString *notice = nullptr);

// Renames a file that could not be read to "<name>.damaged" (or "<name>.damaged-2", ...),
// so that nothing writes over it. Returns the new path; throws TunviraError when the
// rename fails.
QString KeepAside(const QString &path);

// The seven data files, in the order start-up creates them.
const QStringList &DataFileNames();

// Creates the folder when missing; throws TunviraError when it cannot be made.
void EnsureFolder(const QString &folder);

// Creates `name` with zero length in `folder` when missing. Returns true when it existed
// before. Throws TunviraError when it cannot be created.
bool EnsureFile(const QString &folder, const QString &name);

} // namespace DataFolder
