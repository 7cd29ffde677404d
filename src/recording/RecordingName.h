#pragma once

#include <QDateTime>
#include <QString>

// How a recording's file is named. Names taken from a stream title, a genre or a CD row are
// outside text: they are cleaned into one valid file name that cannot leave the output
// folder, and an existing file is never written over. QtCore only.
namespace RecordingName {

// The naming list of the Options dialog ("set" "out_name").
enum Naming { kFromStationName = 0, kFromGenre = 1, kFromDateTime = 2 };

struct Input {
    int naming = kFromStationName;
    bool streamPlaying = false;
    QString streamTitle; // the stream-title label; "temp" stands in when it is empty
    QString genre;       // the station genre field
    QString cdTrackName; // the playing CD row's file name; set only in the CD view
    QDateTime now;
    QString extension;   // ".mp3", ".wav", ".wma" or ".ogg"
};

// "dd-mm-yyyy--hh;mm;ss" of local time.
QString DateTimeName(const QDateTime &now);

// `text` as one file name (without folder): the characters no file system takes (the nine
// * ? | : " / \ < > and control characters) removed, blanks and dots trimmed at both ends, a
// device name of Windows ("con", "lpt1", ...) given a trailing "_", and cut at a character
// boundary so that the name plus `reserveBytes` fits the 255-byte limit of a file name in
// UTF-8. Empty when nothing usable remains.
QString CleanFileName(const QString &text, int reserveBytes = 0);

// Everything from the last dot on replaced by `extension`; a name without a dot gets it appended.
QString ReplaceExtension(const QString &name, const QString &extension);

// The file name (with extension, without folder) for a recording. A CD row name wins over the
// naming setting; a stream name that cleans to nothing falls back to the date-time name.
QString FileName(const Input &input);

// folder + name, or with " (2)", " (3)", ... before the extension when that file exists.
// `folder` ends with a separator.
QString UniquePath(const QString &folder, const QString &name);

// "hh:mm:ss" with at least two digits each; hours keep counting past 24.
QString FormatTime(qint64 ms);

} // namespace RecordingName
