/*
 * Reads the comment header of an Ogg Vorbis file and turns it into tag fields. ReadCommentHeader
 * joins page segments into packets until the second packet of the first logical stream is
 * complete, and ParseCommentPacket splits that into a vendor string and raw comments.
 * BuildCommentList separates names from values and converts the values, then TagFromComments picks
 * out the known names. The inner steps report failure through an error text, which ReadOggComments
 * turns into a TunviraError.
 */
#include "library/OggCommentReader.h"

#include "core/AnsiText.h"
#include "core/TunviraError.h"

#include <QFile>
#include <QIODevice>
#include <QStringDecoder>
#include <QtEndian>

namespace OggComments {

namespace {

// The limit applies twice: to the size of one assembled packet and to the bytes skipped in other
// streams.
constexpr qint64 kMaxPacket = 64LL * 1024 * 1024;
// The fixed part of a page header, with the flags at byte 5, the stream serial at 14 and the
// segment count at 26. The table of segment lengths follows it.
constexpr int kPageHeader = 27;

// Code page 437, bytes 128..255.
const char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Does no bounds check: the caller must know that four bytes are present at `at`.
quint32 Le32(const QByteArray &b, qsizetype at) {
    return qFromLittleEndian<quint32>(b.constData() + at);
}

// `error` must not be null here; ReadCommentHeader sees to that. On failure the partly filled
// block is dropped.
std::optional<VorbisCommentBlock> ParseCommentPacket(const QByteArray &p, QString *error) {
    auto fail = [&](const char *why) -> std::optional<VorbisCommentBlock> {
        *error = QString::fromLatin1(why);
        return std::nullopt;
    };
    if (p.size() < 7 || p[0] != 3 || p.mid(1, 6) != "vorbis")
        return fail("the second packet is not a Vorbis comment header.");
    qsizetype at = 7;
    // Reads a 32-bit length and then that many bytes, moving `at` past both. The length is
    // compared with what remains rather than added to `at`, so a length of 4294967295 with 20
    // bytes left is refused without any overflow.
    auto take = [&](QByteArray *out) {
        if (p.size() - at < 4)
            return false;
        const quint32 length = Le32(p, at);
        at += 4;
        if (length > quint64(p.size() - at))
            return false;
        *out = p.mid(at, length);
        at += length;
        return true;
    };
    VorbisCommentBlock block;
    // The second condition makes sure the four bytes of the comment count can be read next.
    if (!take(&block.Vendor) || p.size() - at < 4)
        return fail("the comment header is truncated.");
    const quint32 count = Le32(p, at);
    at += 4;
    // Each comment takes at least its four length bytes, so 40 remaining bytes can hold at most
    // 10. Checking this before reserve keeps a false count from demanding a huge allocation.
    if (count > quint64(p.size() - at) / 4)
        return fail("the comment header is truncated.");
    block.Comments.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        QByteArray comment;
        if (!take(&comment))
            return fail("the comment header is truncated.");
        block.Comments.push_back(std::move(comment));
    }
    return block;
}

// Accepts bytes 32 to 125 except '='. An empty name passes too.
bool NamePrintable(const QByteArray &name) {
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u > 125 || u == 61)
            return false;
    }
    return true;
}

QString FromUtf8DroppingZero(const QByteArray &bytes) {
    // Stateless, because each value is complete in itself: a sequence cut off at the end is
    // treated as invalid instead of being held for a later call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    // Removes a single terminating zero; further zeros stay in the text.
    if (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

// ASCII passes unchanged, and other characters are looked up in the table: é stands at index 2 and
// becomes byte 130. What the table lacks becomes '?', and a character outside the 16-bit range
// gives two, one per surrogate.
QByteArray ToOem(const QString &text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 128) {
            out.append(char(u));
            continue;
        }
        char mapped = '?';
        for (int i = 0; i < 128; ++i)
            if (kCp437High[i] == u) {
                mapped = char(128 + i);
                break;
            }
        out.append(mapped);
    }
    return out;
}

// An unlisted mode returns the bytes unchanged.
QByteArray Convert(const QByteArray &value, int mode) {
    switch (mode) {
    case kBytesToQuestionMarks: {
        QByteArray out = value;
        for (char &c : out)
            if (static_cast<unsigned char>(c) >= 128)
                c = '?';
        return out;
    }
    case kUtf8ToAnsi: {
        // Invalid sequences come out as the code page's default character.
        QString text = FromUtf8DroppingZero(value);
        text.replace(QChar(QChar::ReplacementCharacter), QLatin1Char('?'));
        // Despite the mode's name the result is UTF-8 text; only the replacement characters have
        // been turned into '?'.
        return text.toUtf8();
    }
    case kUtf8ToOem:
        return ToOem(FromUtf8DroppingZero(value));
    case kUtf8ToUtf16: {
        const QString text = QString::fromUtf8(value);
        // The bytes are in the machine's own order, two per UTF-16 unit, and a two-byte zero is
        // added as terminator.
        QByteArray out(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        out.append(2, '\0');
        return out;
    }
    default:
        return value;
    }
}

// Strips only characters up to code 32, control characters included. A no-break space stays, which
// QString::trimmed would remove.
QString Trimmed(const QString &text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

// Reads forward only, so the device need not support seeking. The first page fixes which stream is
// followed, and the packet buffer lives across pages because a packet may span several.
std::optional<VorbisCommentBlock> ReadCommentHeader(QIODevice &device, QString *error) {
    // Gives the rest of the code a valid target when the caller does not want the error text.
    QString scratch;
    if (!error)
        error = &scratch;
    bool haveSerial = false;
    quint32 serial = 0;
    int packets = 0;
    QByteArray packet;
    qint64 skipped = 0;
    for (;;) {
        const QByteArray head = device.read(kPageHeader);
        // A short read means the input ended. Before any page has been seen the input is reported
        // as not being Ogg at all, later as cut off.
        if (head.size() < kPageHeader) {
            *error = packets == 0 && !haveSerial ? QStringLiteral("the input is not an Ogg bitstream.")
                                                 : QStringLiteral("the input ends before the comment header.");
            return std::nullopt;
        }
        // Every page must begin with this marker and have version 0; the reader does not search
        // ahead for the next marker.
        if (!head.startsWith("OggS") || head[4] != 0) {
            *error = QStringLiteral("the input is not an Ogg bitstream.");
            return std::nullopt;
        }
        const auto flags = static_cast<unsigned char>(head[5]);
        const quint32 pageSerial = qFromLittleEndian<quint32>(head.constData() + 14);
        const int segments = static_cast<unsigned char>(head[26]);
        const QByteArray lacing = device.read(segments);
        if (lacing.size() < segments) {
            *error = QStringLiteral("the input ends before the comment header.");
            return std::nullopt;
        }
        // The body size is the sum of the segment lengths, at most 255 times 255, or 65025 bytes.
        // The cast matters because plain char may be signed, and 200 would then count as -56.
        qint64 bodySize = 0;
        for (char l : lacing)
            bodySize += static_cast<unsigned char>(l);
        const QByteArray body = device.read(bodySize);
        if (body.size() < bodySize) {
            *error = QStringLiteral("the input ends before the comment header.");
            return std::nullopt;
        }
        if (!haveSerial) {
            // Flag 0x02 marks the first page of a logical stream; input that starts in the middle
            // of one is refused.
            if (!(flags & 0x02)) {
                *error = QStringLiteral("the input does not begin a logical stream.");
                return std::nullopt;
            }
            haveSerial = true;
            serial = pageSerial;
        }
        if (pageSerial != serial) {
            // Pages of other multiplexed streams; bounded so endless junk cannot hold us.
            skipped += body.size();
            if (skipped > kMaxPacket) {
                *error = QStringLiteral("no comment header was found.");
                return std::nullopt;
            }
            // Other streams' pages are passed over whole, so their data never enters `packet`.
            continue;
        }
        qsizetype at = 0;
        for (char l : lacing) {
            const int length = static_cast<unsigned char>(l);
            packet.append(body.constData() + at, length);
            at += length;
            if (packet.size() > kMaxPacket) {
                *error = QStringLiteral("the comment header is too large.");
                return std::nullopt;
            }
            // A segment of 255 bytes means the packet goes on; a shorter one ends it. A 600-byte
            // packet is stored as 255, 255, 90, and one of exactly 510 bytes as 255, 255, 0, so
            // the zero segment is needed to close it.
            if (length == 255)
                continue;
            // The first packet must be the identification header, type 1. It is checked and
            // dropped, so the buffer is empty for the comment header.
            if (packets == 0) {
                if (packet.size() < 7 || packet[0] != 1 || packet.mid(1, 6) != "vorbis") {
                    *error = QStringLiteral("the stream is not Ogg Vorbis.");
                    return std::nullopt;
                }
                ++packets;
                packet.clear();
                continue;
            }
            // Returns as soon as the second packet is complete; the rest of the page and the audio
            // are not looked at.
            return ParseCommentPacket(packet, error);
        }
    }
}

TStrComments BuildCommentList(const VorbisCommentBlock &block, int mode) {
    TStrComments list;
    list.reserve(block.Comments.size());
    for (const QByteArray &comment : block.Comments) {
        TStrComment entry;
        const qsizetype eq = comment.indexOf('=');
        QByteArray value = comment;
        // Without '=' or with an unprintable name, the whole comment becomes the value and the
        // name stays empty. "=x" has an acceptable but empty name, so its value is "x".
        if (eq >= 0 && NamePrintable(comment.left(eq))) {
            entry.Name = comment.left(eq);
            value = comment.mid(eq + 1);
        }
        entry.Value = Convert(value, mode);
        entry.Full = entry.Name.isEmpty() ? entry.Value : entry.Name + '=' + entry.Value;
        list.push_back(std::move(entry));
    }
    return list;
}

OGGTag TagFromComments(const TStrComments &comments) {
    OGGTag tag;
    // The order must match kNames below, since the same index picks both the name and the field it
    // fills.
    QString *const fields[] = {&tag.Album, &tag.Title, &tag.Artist,     &tag.Comment,
                              &tag.Genre, &tag.Date,  &tag.TrackNumber};
    static const char *const kNames[] = {"album", "title", "artist", "comment",
                                         "genre", "date",  "tracknumber"};
    // Names are matched in any case, unknown ones are ignored, and a repeated name overwrites the
    // earlier value: two ARTIST comments leave the second.
    for (const TStrComment &c : comments) {
        const QByteArray name = c.Name.toLower();
        for (int i = 0; i < 7; ++i)
            if (name == kNames[i]) {
                *fields[i] = AnsiText::Decode(c.Value);
                break;
            }
    }
    // Trimmed once at the end, so fields that no comment filled simply stay empty.
    for (QString *slot : fields)
        *slot = Trimmed(*slot);
    return tag;
}

// Throws TunviraError both when the file cannot be opened and when its header cannot be read. A
// valid header without known names gives an empty tag.
OGGTag ReadOggComments(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TunviraError(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    QString error;
    const auto block = ReadCommentHeader(file, &error);
    if (!block)
        throw TunviraError(QStringLiteral("Cannot open %1: %2").arg(path, error));
    return TagFromComments(BuildCommentList(*block, kUtf8ToAnsi));
}

} // namespace OggComments
