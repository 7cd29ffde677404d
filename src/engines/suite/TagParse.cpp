/*
 * Pulls title, artist, album and genre out of tag bytes in three formats and skips the rest. Each
 * parser walks entries that state their own length, matches an entry's name to one of four slots,
 * decodes the text and stores it through a pointer to the matching field. The walk uses views into
 * the caller's bytes, or into a local copy where ID3v2 unsynchronisation had to be undone, while
 * the results are strings of their own. In ID3v2 and MP4 the first entry for a slot wins; Vorbis
 * comments join repeated ones.
 */
#include "engines/suite/TagParse.h"

#include "engines/suite/Genres.h"

#include <QStringList>
#include <QtEndian>
#include <algorithm>

namespace TagParse {

namespace {

using TagScan::Tags;

// Neither this nor the two readers below check bounds: the caller must make sure that 4 bytes are
// there.
quint32 Be32(QByteArrayView b, qsizetype at) { return qFromBigEndian<quint32>(b.data() + at); }
quint32 Le32(QByteArrayView b, qsizetype at) { return qFromLittleEndian<quint32>(b.data() + at); }

// Seven bits a byte, as ID3v2 stores sizes so that no 0xFF appears in them.
quint32 SyncSafe(QByteArrayView b, qsizetype at) {
    quint32 v = 0;
    for (qsizetype i = at; i < at + 4; ++i)
        v = (v << 7) | (quint8(b[i]) & 0x7F);
    return v;
}

// Undoes ID3v2 unsynchronisation: every 0xFF 0x00 was 0xFF.
QByteArray Resync(QByteArrayView b) {
    QByteArray out;
    out.reserve(b.size());
    for (qsizetype i = 0; i < b.size(); ++i) {
        out += b[i];
        // Only one zero goes after an 0xFF, so FF 00 00 becomes FF 00, and an 0xFF at the very end
        // is kept.
        if (quint8(b[i]) == 0xFF && i + 1 < b.size() && b[i + 1] == 0)
            ++i;
    }
    return out;
}

QString Utf16(QByteArrayView b, bool bigEndian) {
    QString s(b.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i)
        s[i] = QChar(bigEndian ? qFromBigEndian<quint16>(b.data() + 2 * i) : qFromLittleEndian<quint16>(b.data() + 2 * i));
    return s;
}

// One ID3v2 text in its frame's encoding: 0 Latin-1, 1 UTF-16 after a byte-order mark,
// 2 UTF-16 big-endian, 3 UTF-8.
QString Id3Text(int encoding, QByteArrayView b) {
    switch (encoding) {
    case 0: return QString::fromLatin1(b);
    case 1:
        if (b.size() >= 2 && quint8(b[0]) == 0xFE && quint8(b[1]) == 0xFF)
            return Utf16(b.sliced(2), true);
        if (b.size() >= 2 && quint8(b[0]) == 0xFF && quint8(b[1]) == 0xFE)
            return Utf16(b.sliced(2), false);
        return Utf16(b, false); // no mark: the byte order Windows taggers write
    case 2: return Utf16(b, true);
    default: return QString::fromUtf8(b);
    }
}

// A text frame's values: an encoding byte, then texts ended by a NUL of the encoding's width.
QStringList Id3Fields(QByteArrayView data) {
    QStringList fields;
    if (data.isEmpty())
        return fields;
    const int encoding = quint8(data[0]);
    // Moving by whole code units keeps the search aligned. In little-endian UTF-16, 41 00 00 01 is
    // two characters, and a bytewise search would take the two zeros in the middle for the end of
    // the text.
    const qsizetype step = encoding == 1 || encoding == 2 ? 2 : 1;
    const QByteArrayView text = data.sliced(1);
    qsizetype start = 0;
    auto add = [&](qsizetype end) {
        const QString value = Id3Text(encoding, text.sliced(start, end - start));
        if (!value.isEmpty())
            fields << value;
    };
    for (qsizetype i = 0; i + step <= text.size(); i += step)
        if (text[i] == 0 && (step == 1 || text[i + 1] == 0)) {
            add(i);
            start = i + step;
        }
    if (start < text.size())
        add(text.size());
    return fields;
}

// Genres by number: "17", "(17)", "(17)Rock" (the number then the text), "(RX)" and "(CR)",
// "((text" for a text that starts with "(". Numbers are named by our genre list; repeats are
// dropped.
QString Id3Genre(const QStringList &fields) {
    QStringList parts;
    for (QString f : fields) {
        // Takes one bracketed reference off the front per turn, so "(4)(17)" gives two parts and
        // "(17)Rock" gives "17" and "Rock". "(Live)" and "()" are no references and stay as text.
        while (f.startsWith(QLatin1Char('(')) && !f.startsWith(QLatin1String("(("))) {
            const qsizetype close = f.indexOf(QLatin1Char(')'));
            const QString code = close > 1 ? f.mid(1, close - 1) : QString();
            bool number = false;
            code.toInt(&number);
            if (!number && code != QLatin1String("RX") && code != QLatin1String("CR"))
                break; // remix and cover are the two references by letters
            parts << code;
            f = f.mid(close + 1);
        }
        if (f.startsWith(QLatin1String("((")))
            f.remove(0, 1);
        if (!f.isEmpty())
            parts << f;
    }
    QStringList genres;
    for (const QString &p : parts) {
        bool number = false;
        const int n = p.toInt(&number);
        // A number the list cannot name is kept as its digits. If 17 is named "Rock", "(17)Rock"
        // yields that name twice and the second is dropped.
        const QString name = number ? Genres::Name(n) : QString();
        const QString genre = name.isEmpty() ? p : name;
        if (!genres.contains(genre))
            genres << genre;
    }
    return genres.join(QLatin1Char(' '));
}

// The order is shared with the id and name tables below and with the filled arrays, which are
// indexed by slot. kNone is 4, one past their end, and SlotOf gives null for it, so it must be
// ruled out before either is used.
enum Slot { kTitle, kArtist, kAlbum, kGenre, kNone };

Slot Id3Slot(QByteArrayView id) {
    static const char *const kIds[2][4] = {{"TIT2", "TPE1", "TALB", "TCON"}, {"TT2", "TP1", "TAL", "TCO"}};
    for (const auto &ids : kIds)
        for (int s = 0; s < 4; ++s)
            if (id == QByteArrayView(ids[s]))
                return Slot(s);
    return kNone;
}

QString *SlotOf(Tags &t, Slot s) {
    switch (s) {
    case kTitle: return &t.Title;
    case kArtist: return &t.Artist;
    case kAlbum: return &t.Album;
    case kGenre: return &t.Genre;
    case kNone: break;
    }
    return nullptr;
}

bool FrameIdChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

} // namespace

std::optional<Tags> Id3v2(QByteArrayView block) {
    if (block.size() < 10 || !block.startsWith("ID3"))
        return std::nullopt;
    const int major = quint8(block[3]);
    const int flags = quint8(block[5]);
    if (major < 2 || major > 4 || (major == 2 && (flags & 0x40)))
        return std::nullopt; // 2.2's compression has no defined method
    QByteArrayView body = block.sliced(10, std::min<qsizetype>(SyncSafe(block, 6), block.size() - 10));
    QByteArray resynced;
    // Up to 2.3 the whole tag is undone at once, before any frame size is read. In 2.4 this
    // happens frame by frame further down, because frame sizes there count the bytes as stored.
    if ((flags & 0x80) && major < 4) {
        resynced = Resync(body);
        body = resynced;
    }
    Tags t;
    t.Found = true;
    qsizetype at = 0;
    if (major >= 3 && (flags & 0x40)) {
        if (body.size() < 4)
            return t;
        // The 2.3 size leaves out its own 4 bytes and the 2.4 size includes them: a stored 6 skips
        // 10 bytes in 2.3 and 6 in 2.4.
        const qint64 extended = major == 3 ? qint64(Be32(body, 0)) + 4 : qint64(SyncSafe(body, 0));
        if (extended > body.size())
            return t;
        at = qsizetype(extended);
    }
    const int idLength = major == 2 ? 3 : 4;
    const int headerLength = major == 2 ? 6 : 10;
    bool filled[4] = {};
    while (at + headerLength <= body.size()) {
        const QByteArrayView id = body.sliced(at, idLength);
        if (!std::all_of(id.begin(), id.end(), FrameIdChar))
            break; // padding, or no frame: the tag ends here
        // 2.2 has three plain bytes: 00 01 02 is 258. In 2.4 a top bit in any byte shows that the
        // size is not sync-safe, so 00 00 00 C8 is read plain, as 200. The 64-bit type lets the
        // largest stated size be compared with the remaining bytes without overflow.
        qint64 size;
        if (major == 2)
            size = (qint64(quint8(body[at + 3])) << 16) | (quint8(body[at + 4]) << 8) | quint8(body[at + 5]);
        else if (major == 3)
            size = Be32(body, at + 4);
        else // 2.4 sizes are sync-safe, but some taggers wrote them plain
            size = (Be32(body, at + 4) & 0x80808080) ? Be32(body, at + 4) : SyncSafe(body, at + 4);
        const int frameFlags = major == 2 ? 0 : quint8(body[at + 9]);
        if (size > body.size() - at - headerLength)
            break; // cut short: what came before stays
        QByteArrayView data = body.sliced(at + headerLength, qsizetype(size));
        at += headerLength + qsizetype(size);
        const Slot slot = Id3Slot(id);
        // Skipped before the frame flags are looked at, so a compressed picture does not make this
        // function give up on the tag.
        if (slot == kNone || filled[slot])
            continue;
        QByteArray frameResynced;
        if (major == 3) {
            if (frameFlags & 0xC0)
                return std::nullopt; // compressed or encrypted
            if (frameFlags & 0x20)
                data = data.sliced(std::min<qsizetype>(1, data.size())); // group byte
        } else if (major == 4) {
            if (frameFlags & 0x0C)
                return std::nullopt;
            // The extra bytes stand before the text in this order, group byte and then data
            // length, and must be off before the rest is undone.
            if (frameFlags & 0x40)
                data = data.sliced(std::min<qsizetype>(1, data.size()));
            if (frameFlags & 0x01)
                data = data.sliced(std::min<qsizetype>(4, data.size())); // data length
            if ((frameFlags & 0x02) || (flags & 0x80)) {
                frameResynced = Resync(data);
                data = frameResynced;
            }
        }
        // Set even if the text turns out empty, so a later frame for the same slot is not used.
        filled[slot] = true;
        const QStringList fields = Id3Fields(data);
        *SlotOf(t, slot) = slot == kGenre ? Id3Genre(fields) : fields.join(QLatin1Char(' '));
    }
    return t;
}

Tags VorbisComment(QByteArrayView body) {
    static const QLatin1String kNames[4] = {QLatin1String("TITLE"), QLatin1String("ARTIST"), QLatin1String("ALBUM"),
                                            QLatin1String("GENRE")};
    Tags t;
    t.Found = true;
    QStringList values[4];
    if (body.size() < 4)
        return t;
    qint64 at = 4 + qint64(Le32(body, 0)); // past the vendor text
    if (at + 4 > body.size())
        return t;
    const quint32 count = Le32(body, qsizetype(at));
    at += 4;
    // The stated count is only an upper limit: the loop also ends once fewer than 4 bytes are
    // left.
    for (quint32 i = 0; i < count && at + 4 <= body.size(); ++i) {
        const qint64 length = Le32(body, qsizetype(at));
        at += 4;
        if (length > body.size() - at)
            break; // cut short: what came before stays
        const QByteArrayView entry = body.sliced(qsizetype(at), qsizetype(length));
        at += length;
        const qsizetype eq = entry.indexOf('=');
        // Skips entries without "=" (-1) or without a name (0). Only the first "=" splits, so
        // "TITLE=a=b" gives "a=b".
        if (eq <= 0)
            continue;
        const QLatin1String name(entry.first(eq));
        for (int s = 0; s < 4; ++s)
            if (name.compare(kNames[s], Qt::CaseInsensitive) == 0)
                values[s] << QString::fromUtf8(entry.sliced(eq + 1));
    }
    for (int s = 0; s < 4; ++s)
        *SlotOf(t, Slot(s)) = values[s].join(QLatin1Char(' '));
    return t;
}

namespace {

// The body of the first child atom of the given type, or nothing. A child that runs past its
// parent's end gives what there is of it: a tag cut at a cap keeps the items before the cut.
std::optional<QByteArrayView> Child(QByteArrayView parent, const char *type) {
    for (qsizetype at = 0; at + 8 <= parent.size();) {
        qint64 size = Be32(parent, at);
        qsizetype header = 8;
        // A size of 1 means that the real size follows as 64 bits, which makes the header 16 bytes
        // long. The mask keeps that size from turning negative.
        if (size == 1) {
            if (at + 16 > parent.size())
                return std::nullopt;
            size = qint64(qFromBigEndian<quint64>(parent.data() + at + 8) & 0x7FFFFFFFFFFFFFFFULL);
            header = 16;
        } else if (size == 0) {
            size = parent.size() - at; // runs to the parent's end
        }
        if (size < header)
            return std::nullopt;
        // Tested before the length check below, so the wanted atom is returned even when cut,
        // while a cut atom of another type ends the search. The header is known to fit by now, so
        // the length cannot go below 0.
        if (parent.sliced(at + 4, 4) == QByteArrayView(type, 4))
            return parent.sliced(at + header, qsizetype(std::min<qint64>(size, parent.size() - at)) - header);
        if (size > parent.size() - at)
            return std::nullopt;
        at += qsizetype(size);
    }
    return std::nullopt;
}

} // namespace

Tags Mp4Items(QByteArrayView udtaBody) {
    Tags t;
    // If "hdlr" stands at offset 4 of the body, the first child begins at 0 and there are no
    // version bytes to skip; otherwise the children begin at 4.
    auto meta = Child(udtaBody, "meta");
    // "meta" is a full atom (version and flags first), except in some QuickTime files.
    if (meta && meta->size() >= 8 && meta->sliced(4, 4) != "hdlr")
        meta = meta->sliced(4);
    const auto ilst = meta ? Child(*meta, "ilst") : std::nullopt;
    if (!ilst)
        return t;
    t.Found = true;
    // Two of the literals are split because "A" and "a" are hex digits, and the escape would
    // otherwise run on into the letters.
    static const char *const kTypes[4] = {"\xA9nam", "\xA9" "ART", "\xA9" "alb", "\xA9gen"};
    bool filled[4] = {};
    for (qsizetype at = 0; at + 8 <= ilst->size();) {
        const qint64 size = Be32(*ilst, at);
        if (size < 8 || size > ilst->size() - at)
            break;
        const QByteArrayView type = ilst->sliced(at + 4, 4);
        const QByteArrayView item = ilst->sliced(at + 8, qsizetype(size) - 8);
        at += qsizetype(size);
        int slot = int(std::find_if(std::begin(kTypes), std::end(kTypes),
                                    [&](const char *k) { return type == QByteArrayView(k, 4); }) -
                       std::begin(kTypes));
        const bool numberedGenre = type == QByteArrayView("gnre");
        if (numberedGenre)
            slot = kGenre;
        if (slot >= 4 || filled[slot])
            continue;
        QStringList values;
        for (qsizetype d = 0; d + 16 <= item.size();) {
            const qint64 dataSize = Be32(item, d);
            if (dataSize < 16 || dataSize > item.size() - d)
                break;
            if (item.sliced(d + 4, 4) == "data") {
                const QByteArrayView payload = item.sliced(d + 16, qsizetype(dataSize) - 16);
                // This item holds a number that starts at 1 while the list starts at 0: a stored
                // 18 looks up 17. It shares the genre slot with the text item, and whichever comes
                // first is used.
                if (numberedGenre) {
                    if (payload.size() >= 2)
                        values << Genres::Name(int(qFromBigEndian<quint16>(payload.data())) - 1);
                } else {
                    // The low three bytes of the type field pick the encoding: 2 is big-endian
                    // UTF-16, and other values are read as UTF-8.
                    values << ((Be32(item, d + 8) & 0xFFFFFF) == 2 ? Utf16(payload, true) : QString::fromUtf8(payload));
                }
            }
            d += qsizetype(dataSize);
        }
        filled[slot] = true;
        *SlotOf(t, Slot(slot)) = values.join(QLatin1String(", "));
    }
    return t;
}

} // namespace TagParse
