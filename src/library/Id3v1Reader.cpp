/*
 * Decodes the fixed 128-byte tag at the end of an audio file. Both readers end in Parse: the path
 * version opens the file and passes it to the device version, which seeks to the last block and
 * reads it. Callers tell an empty tag from a real one by Found.
 */
#include "library/Id3v1Reader.h"

#include "core/AnsiText.h"
#include "core/TunviraError.h"
#include "engines/suite/Genres.h"

#include <QFile>

namespace Id3v1 {

namespace {

QString Field(const QByteArray &block, int offset, int size) {
    QByteArray bytes = block.mid(offset, size);
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return AnsiText::Decode(bytes);
}

} // namespace

Id3v1Tag Parse(const QByteArray &block) {
    Id3v1Tag tag;
    if (block.size() != kBlockSize || !block.startsWith("TAG"))
        return tag;
    tag.Found = true;
    tag.Title = Field(block, 3, 30);
    tag.Artist = Field(block, 33, 30);
    tag.Album = Field(block, 63, 30);
    tag.Year = Field(block, 93, 4).trimmed().toInt();
    // Version 1.1: a zero before the last comment byte makes that byte the track number.
    if (block[125] == '\0') {
        tag.Comment = Field(block, 97, 28);
        // Through unsigned char, byte 200 stays 200 instead of -56 where char is signed.
        tag.Track = static_cast<unsigned char>(block[126]);
    } else {
        tag.Comment = Field(block, 97, 30);
    }
    tag.Genre = static_cast<unsigned char>(block[127]);
    return tag;
}

Id3v1Tag ReadId3v1(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw TunviraError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    return ReadId3v1(file);
}

Id3v1Tag ReadId3v1(QIODevice &file) {
    const qint64 size = file.size();
    if (size < kBlockSize || !file.seek(size - kBlockSize))
        return {};
    // A short read needs no check here: Parse refuses a block that is not 128 bytes.
    return Parse(file.read(kBlockSize));
}

QString GenreName(int number) {
    if (number < 0 || number >= kGenreCount)
        number = kFallbackGenre;
    return Genres::Name(number);
}

} // namespace Id3v1
