#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

class QIODevice;

// The seven Vorbis comments the library uses, trimmed of blanks and control characters.
struct OGGTag {
    QString Album, Title, Artist, Comment, Genre, Date, TrackNumber;
};

// A Vorbis comment header as it is stored: the vendor text and each comment's raw bytes
// (not zero-terminated, not necessarily valid UTF-8).
struct VorbisCommentBlock {
    QByteArray Vendor;
    std::vector<QByteArray> Comments;
};

// One comment split into name and value; Full is "name=value", or the value alone when the
// name is empty. Texts are in the byte form the conversion mode gives.
struct TStrComment {
    QByteArray Name, Value, Full;
};
using TStrComments = std::vector<TStrComment>;

namespace OggComments {

// Value conversions of BuildCommentList.
enum Mode { kBytesToQuestionMarks = 0, kUtf8ToAnsi = 1, kUtf8ToOem = 2, kUtf8ToUtf16 = 3 };

// Reads the Ogg pages of the first logical stream up to its second packet and parses that
// packet as the Vorbis comment header. Returns nothing, with the reason in *error, for input
// that is not an Ogg Vorbis stream or ends too early. Never reads more than the comment
// header needs (bounded: a header beyond 64 MiB is refused).
std::optional<VorbisCommentBlock> ReadCommentHeader(QIODevice &device, QString *error);

// Splits each comment at its first "=" (when everything before it is printable ASCII other
// than "=" and "~"; otherwise the whole comment is the value) and converts the value.
// The ANSI code page is UTF-8 here (Linux); the OEM code page is code page 437.
TStrComments BuildCommentList(const VorbisCommentBlock &block, int mode);

// Fills the seven slots from comments named (in any letter case) album, title, artist,
// comment, genre, date, tracknumber; a later comment of a name replaces an earlier one.
OGGTag TagFromComments(const TStrComments &comments);

// Throws TunviraError "Cannot open <path>: <reason>" when the file is not a readable Ogg
// Vorbis stream.
OGGTag ReadOggComments(const QString &path);

} // namespace OggComments
