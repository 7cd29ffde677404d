/*
 * Collects tags from the header of an ASF stream. ParseHeader recognises one of two top-level
 * identifiers and loads the children under a size cap, then WalkObjects hands each known child to
 * its reader. The readers fill one shared Found, so a value met later replaces an earlier one, and
 * they take their bytes through a Cursor that stops delivering after the first read past the end.
 * The track number is chosen and the texts are cut once the walk is over.
 */
#include "library/WmaInfoReader.h"

#include "core/AnsiText.h"
#include "core/AsfObjects.h"

#include <QFile>
#include <QIODevice>
#include <QtEndian>

namespace WmaInfoReader {

namespace {

constexpr int kObjectHead = AsfObjects::kHeadSize;
// The header object is read whole; a forged size must not make it read a whole large file.
constexpr qint64 kMaxHeader = 64LL * 1024 * 1024;
constexpr qint64 kMaxDescriptionObject = 16LL * 1024 * 1024;
constexpr int kMaxUnits = 511;

const QByteArray &OldHeader() {
    static const QByteArray g = AsfObjects::Guid("{D6E229D1-35DA-11D1-9034-00A0C90349BE}");
    return g;
}
const QByteArray &OldDescription() {
    static const QByteArray g = AsfObjects::Guid("{D6E229D5-35DA-11D1-9034-00A0C90349BE}");
    return g;
}

// A bounds-checked little-endian reader over one object's body.
struct Cursor {
    // Held by reference, so the body must outlive the cursor.
    const QByteArray &b;
    qsizetype at = 0;
    bool ok = true;

    // Failure sticks: after one request that does not fit, later ones fail too, and the readers
    // return zero or empty without moving. A caller can therefore make several reads and test ok
    // once. Comparing n with what remains also avoids the overflow that adding a huge n to the
    // position could cause.
    bool Has(qsizetype n) {
        ok = ok && n >= 0 && b.size() - at >= n;
        return ok;
    }
    quint16 U16() {
        if (!Has(2))
            return 0;
        at += 2;
        return qFromLittleEndian<quint16>(b.constData() + at - 2);
    }
    quint32 U32() {
        if (!Has(4))
            return 0;
        at += 4;
        return qFromLittleEndian<quint32>(b.constData() + at - 4);
    }
    quint64 U64() {
        if (!Has(8))
            return 0;
        at += 8;
        return qFromLittleEndian<quint64>(b.constData() + at - 8);
    }
    QByteArray Bytes(qsizetype n) {
        if (!Has(n))
            return {};
        at += n;
        return b.mid(at - n, n);
    }
    // UTF-16LE text of `units` units, at most 511 of them kept; a terminating zero dropped.
    QString Utf16(qsizetype units) {
        // All the units are consumed even when fewer are kept, so the next field is still read
        // from its own start.
        const QByteArray raw = Bytes(units * 2);
        const qsizetype kept = std::min<qsizetype>(raw.size() / 2, kMaxUnits);
        QString text(reinterpret_cast<const QChar *>(raw.constData()), kept);
        const qsizetype zero = text.indexOf(QChar(0));
        if (zero >= 0)
            text.truncate(zero);
        return text;
    }
};

QString Cut(const QString &text, int capacity) {
    // The round trip makes the capacity count encoded bytes, not characters.
    return AnsiText::Decode(AnsiText::Encode(text, capacity));
}

// The whole text must be a number: " 7 " gives 7, while "3/12" gives 0, which ParseHeader treats
// as no track number.
int DecimalOrZero(const QString &text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Values found so far; WM/TrackNumber wins over WM/Track.
struct Found {
    WmaInfo info;
    int trackNumber = 0;
    int track = 0;
};

void ReadContentDescription(const QByteArray &body, Found &f) {
    Cursor c{body};
    // The five byte lengths stand together before the texts. A braced list is evaluated from left
    // to right, which matters because each U16 moves the cursor. The fifth length is read only to
    // step over it; its text is not used.
    const quint16 lengths[5] = {c.U16(), c.U16(), c.U16(), c.U16(), c.U16()};
    QString *const targets[4] = {&f.info.WmaTitle, &f.info.WmaArtist, &f.info.TypeThreeText,
                                 &f.info.Description};
    for (int i = 0; i < 4 && c.ok; ++i)
        *targets[i] = c.Utf16(lengths[i] / 2);
}

void TakeNamed(const QString &name, const QString &text, qint64 number, bool isNumber, Found &f) {
    // Lower-casing makes the tag names match in any case.
    const QString lower = name.toLower();
    // A number given for a text tag is kept as its digits, so a year stored as the number 2004
    // becomes "2004".
    const QString asText = isNumber ? QString::number(number) : text;
    if (lower == QLatin1String("wm/albumtitle"))
        f.info.WmaAlbum = asText;
    else if (lower == QLatin1String("wm/year"))
        f.info.Year = asText;
    else if (lower == QLatin1String("wm/genre"))
        f.info.WmaGenre = asText;
    else if (lower == QLatin1String("wm/tracknumber"))
        f.trackNumber = isNumber ? int(number) : DecimalOrZero(text);
    else if (lower == QLatin1String("wm/track"))
        f.track = isNumber ? int(number) : DecimalOrZero(text);
}

void ReadExtendedContent(const QByteArray &body, Found &f) {
    Cursor c{body};
    const int count = c.U16();
    for (int i = 0; i < count && c.ok; ++i) {
        const QString name = c.Utf16(c.U16() / 2);
        const int type = c.U16();
        const int length = c.U16();
        // Checked before the value is used, so the jump at the end of the loop stays inside the
        // body. A value that runs past it ends the reading, and the entries before it are kept.
        if (!c.Has(length))
            return;
        const qsizetype valueStart = c.at;
        switch (type) {
        case 0: TakeNamed(name, c.Utf16(length / 2), 0, false, f); break;
        case 2:
        // A value declared shorter than its type counts as 0, because reading it in full would
        // take bytes of the next entry.
        case 3: TakeNamed(name, {}, length >= 4 ? c.U32() : 0, true, f); break;
        case 4: TakeNamed(name, {}, length >= 8 ? qint64(c.U64()) : 0, true, f); break;
        case 5: TakeNamed(name, {}, length >= 2 ? c.U16() : 0, true, f); break;
        default: break;
        }
        // Moves on by the declared length whatever was read: a 4-byte number in a 6-byte value, or
        // a type that is ignored, still leaves the cursor at the next entry.
        c.at = valueStart + length;
    }
}

void ReadOldDescription(const QByteArray &body, Found &f) {
    Cursor c{body};
    const int count = c.U16();
    for (int i = 0; i < count && c.ok; ++i) {
        // An entry is a type byte, four bytes that are skipped, two text lengths and the two
        // texts. These lengths count UTF-16 units, not bytes, so they are not halved as in the
        // other readers.
        const QByteArray type = c.Bytes(1);
        c.Bytes(4);
        const int nameUnits = c.U16();
        const int valueUnits = c.U16();
        const QString name = c.Utf16(nameUnits);
        const QString value = c.Utf16(valueUnits);
        // Must come before type[0], as a failed read leaves type empty. It also drops an entry
        // that is only partly there.
        if (!c.ok)
            return;
        switch (static_cast<unsigned char>(type[0])) {
        case 1: f.info.WmaArtist = value; break;
        case 2: f.info.WmaTitle = value; break;
        case 3: f.info.TypeThreeText = value; break;
        case 4: f.info.Description = value; break;
        default:
            // From 100 up the entry is identified by its name; 0 and 5 to 99 are ignored.
            if (static_cast<unsigned char>(type[0]) >= 100)
                TakeNamed(name, value, 0, false, f);
        }
    }
}

// Walks the child objects in `bytes`; a trailing fragment or a broken object ends the walk
// with what was found before it.
void WalkObjects(const QByteArray &bytes, Found &f) {
    AsfObjects::Walk(bytes, 0, bytes.size(), UINT32_MAX, [&f](const AsfObjects::Object &o) {
        // Passed over before toByteArray makes a copy of the body.
        if (o.body.size() > kMaxDescriptionObject)
            return true;
        const QByteArray body = o.body.toByteArray();
        if (o.id == AsfObjects::ContentDescription())
            ReadContentDescription(body, f);
        else if (o.id == AsfObjects::ExtendedContent())
            ReadExtendedContent(body, f);
        else if (o.id == OldDescription())
            ReadOldDescription(body, f);
        return true;
    });
}

// Up to `budget` bytes from the device's position, no more than it holds.
QByteArray ReadChildren(QIODevice &device, qint64 budget) {
    budget = std::min(budget, kMaxHeader);
    // A sequential device cannot tell how much is left, so there only the cap limits the read.
    if (!device.isSequential())
        budget = std::min(budget, device.size() - device.pos());
    return budget > 0 ? device.read(budget) : QByteArray();
}

} // namespace

WmaInfo ParseHeader(QIODevice &device) {
    const QByteArray head = device.read(kObjectHead);
    if (head.size() < kObjectHead)
        return {};
    const QByteArray id = head.left(16);
    // A stored size of 2^63 or more turns negative here. The first branch then rejects it as too
    // small, and the second reads no children.
    const qint64 size = qint64(qFromLittleEndian<quint64>(head.constData() + 16));
    Found f;
    if (id == AsfObjects::Header()) {
        // Object count (4 bytes) and two reserved bytes precede the children.
        if (device.read(6).size() < 6 || size < kObjectHead + 6)
            return {};
        // Set before the walk, so a recognised file without any tags still reports -1.
        f.info.Valid = -1;
        WalkObjects(ReadChildren(device, size - kObjectHead - 6), f);
    } else if (id == OldHeader()) {
        f.info.Valid = -1;
        WalkObjects(ReadChildren(device, std::max<qint64>(size, 0)), f);
    } else {
        return {};
    }
    WmaInfo &info = f.info;
    info.Track = f.trackNumber != 0 ? f.trackNumber : f.track;
    info.Year = Cut(info.Year, 127);
    info.WmaArtist = Cut(info.WmaArtist, 127);
    info.WmaTitle = Cut(info.WmaTitle, 127);
    info.WmaAlbum = Cut(info.WmaAlbum, 127);
    info.Description = Cut(info.Description, 254);
    info.TypeThreeText = Cut(info.TypeThreeText, 127);
    info.WmaGenre = Cut(info.WmaGenre, 31);
    return info;
}

WmaInfo ReadWmaInfo(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ParseHeader(file);
}

} // namespace WmaInfoReader
