#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

// The ID3v1 block (with the version 1.1 track byte) in the last 128 bytes of an MP3 or MP2.
struct Id3v1Tag {
    QString Title, Artist, Album, Comment;
    int Year = 0;
    int Track = 0;
    int Genre = 3; // what a file without a block reports
    bool Found = false; // the file ends in a block
};

namespace Id3v1 {

constexpr int kBlockSize = 128;
constexpr int kGenreCount = 148;
constexpr int kFallbackGenre = 12; // "Other", for numbers beyond the list

// Parses the last 128 bytes of a file; anything that is not a "TAG" block gives the empty
// tag. Text fields end at their first zero byte; padding blanks are kept.
Id3v1Tag Parse(const QByteArray &lastBlock);

// Reads the file's block. Leaves the file's attributes as they were. Throws TunviraError
// when the file cannot be opened.
Id3v1Tag ReadId3v1(const QString &path);
// The same on a file the caller opened; its position is left anywhere.
Id3v1Tag ReadId3v1(QIODevice &file);

// Genre name of a number; numbers above 147 (or below 0) name genre 12.
QString GenreName(int number);

} // namespace Id3v1
