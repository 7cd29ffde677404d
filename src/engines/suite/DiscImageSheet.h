#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A disc image's sheet (.cue, .toc) names its data files relative to the sheet's own folder,
// but libcdio reads a .cue's data from the sheet's name with ".bin" and opens a .toc's files
// from the working folder. Prepare finds the files the sheet names and, where libcdio would
// look elsewhere, stages a copy of the sheet that leads it to them.
namespace DiscImageSheet {

struct Prepared {
    QString openPath; // what to hand to cdio_open
    // The staged sheet and links, when one was needed; kept alive as long as a handle opened
    // from openPath is in use (a shared copy goes with each reading thread).
    std::shared_ptr<QTemporaryDir> stage;
};

// The data file names a sheet's text gives, in order, as written (quotes and escapes removed).
// `toc`: cdrdao's format (FILE, AUDIOFILE, DATAFILE); else a cue sheet (FILE).
QStringList DataFileNames(const QByteArray &sheet, bool toc);

// Throws TunviraError naming the sheet or the first data file that is missing. An .nrg, or any
// other image that names no files, opens as it is.
Prepared Prepare(const QString &imagePath);

} // namespace DiscImageSheet
