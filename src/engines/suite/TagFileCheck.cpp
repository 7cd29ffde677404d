/*
 * Decides from a file's own size fields whether its tags may be parsed, and turns a refusal into
 * an error message for the user. The extension gives the kind, which the caller passes on to pick
 * the checks; these read headers and chunk heads, not the audio. A file of no listed kind has only
 * its total size checked. The structure checks just answer yes or no, and the last step adds the
 * checks on the path and throws.
 */
#include "engines/suite/TagFileCheck.h"

#include "core/AsfObjects.h"
#include "core/TunviraError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace TagFileCheck {

namespace {

// The header's object list, and the one list inside its header extension: every object must
// fit, and every list of records must be able to hold its stated count (TagLib 1.13 loops
// over forged counts).
bool PlausibleAsfObjects(const QByteArray &h, qint64 at, qint64 end, quint32 count, int depth) {
    // UINT32_MAX stands for no stated count, since the header extension gives its list only a
    // length in bytes. A stated count must be one the bytes could hold, or the walk is not
    // started.
    if (end > h.size() || (count != UINT32_MAX && count > quint32((end - at) / AsfObjects::kHeadSize + 1)))
        return false;
    const auto fits = [&h, depth](const AsfObjects::Object &o) {
        const quint64 len = o.size;
        const char *obj = o.body.data() - AsfObjects::kHeadSize;
        // The record count is in the two bytes at offset 24, and each record is taken to need at
        // least 6 bytes: an object of 38 bytes may state 2 records but not 3.
        if (o.id == AsfObjects::ExtendedContent())
            return len >= 26 && quint64(qFromLittleEndian<quint16>(obj + 24)) * 6 <= len - 26;
        if (o.id == AsfObjects::Metadata() || o.id == AsfObjects::MetadataLibrary())
            return len >= 26 && quint64(qFromLittleEndian<quint16>(obj + 24)) * 12 <= len - 26;
        // The depth test ends the recursion after one level; an extension inside an extension is
        // passed without a look at its content.
        if (o.id == AsfObjects::HeaderExtension() && depth == 0) {
            if (len < 46)
                return false;
            const quint32 dataLen = qFromLittleEndian<quint32>(obj + 42);
            return dataLen <= len - 46 &&
                   PlausibleAsfObjects(h, o.at + 46, o.at + 46 + dataLen, UINT32_MAX, 1);
        }
        return true;
    };
    return AsfObjects::Walk(h, at, end, count, fits) == AsfObjects::End::Complete;
}

bool PlausibleAsfHeader(const QByteArray &h) {
    // The size test must come first, as the count is read from bytes 24 to 27 and the objects
    // start at 30.
    return h.size() >= 30 &&
           PlausibleAsfObjects(h, 30, h.size(), qFromLittleEndian<quint32>(h.constData() + 24), 0);
}

QString Native(const QString &path) { return QDir::toNativeSeparators(path); }

} // namespace

Kind KindOf(const QString &path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == "mp3" || ext == "mp2")
        return Kind::Mp3;
    if (ext == "wav")
        return Kind::Wav;
    if (ext == "ogg" || ext == "oga")
        return Kind::Ogg;
    if (ext == "wma" || ext == "asf")
        return Kind::Wma;
    return Kind::Other;
}

bool Plausible(QFile &f, Kind kind) {
    const qint64 size = f.size();
    if (size > kMaxFileBytes)
        return false;
    const QByteArray head = f.read(30);
    switch (kind) {
    case Kind::Mp3: {
        if (head.startsWith("ID3")) {
            if (head.size() < 10)
                return false;
            quint32 tagSize = 0;
            for (int i = 6; i < 10; ++i) {
                const auto b = quint8(head[i]);
                // A size byte carries seven bits, so a set top bit means this is no ID3v2 size.
                // Bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257.
                if (b & 0x80)
                    return false;
                tagSize = (tagSize << 7) | b;
            }
            return quint8(head[3]) >= 2 && quint8(head[3]) <= 4 && tagSize <= kMaxTagBytes &&
                   qint64(tagSize) + 10 <= size;
        }
        // An MP3 without a leading ID3v2 tag is normal, so it passes.
        return true;
    }
    case Kind::Wav: {
        if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
            return false;
        qint64 at = 12;
        for (int n = 0; at + 8 <= size; ++n) {
            if (n > kMaxRiffChunks || !f.seek(at))
                return false;
            const QByteArray h = f.read(8);
            if (h.size() < 8)
                return false;
            const qint64 len = qFromLittleEndian<quint32>(h.constData() + 4);
            const QByteArray id = h.left(4);
            const bool last = at + 8 + len >= size;
            // A data chunk cut short (a recording that was never closed) is still readable;
            // any other chunk must fit, and tag chunks must be of a sane size.
            if (at + 8 + len > size && id != "data")
                return false;
            if ((id == "LIST" || id == "id3 " || id == "ID3 ") && len > kMaxTagBytes)
                return false;
            if (last)
                break;
            // RIFF pads odd chunks to an even length: a chunk of 5 bytes moves on by 8 + 5 + 1 =
            // 14.
            at += 8 + len + (len & 1);
        }
        return true;
    }
    case Kind::Ogg:
        return head.startsWith("OggS");
    case Kind::Wma: {
        if (head.size() < 30 || !head.startsWith(AsfObjects::Header()))
            return false;
        const quint64 len = qFromLittleEndian<quint64>(head.constData() + 16);
        // The limits are tested before the cast and the read, so a huge 64-bit length can neither
        // turn negative nor ask for that much memory. The seek goes back to 0 because the offsets
        // count from the header's first byte.
        if (len < 30 || len > quint64(kMaxTagBytes) || qint64(len) > size || !f.seek(0))
            return false;
        return PlausibleAsfHeader(f.read(qint64(len)));
    }
    case Kind::Other:
        return true;
    }
    return false;
}

// Opens the file, checks its structure, and refuses what TagLib should not parse.
void CheckFile(const QString &path, Kind kind) {
    const QFileInfo info(path);
    if (!info.exists())
        throw TunviraError(QStringLiteral("The file %1 does not exist.").arg(Native(path)));
    if (!info.isFile())
        throw TunviraError(QStringLiteral("%1 is not a file.").arg(Native(path)));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw TunviraError(QStringLiteral("%1 cannot be opened: %2").arg(Native(path), f.errorString()));
    if (!Plausible(f, kind))
        throw TunviraError(QStringLiteral("%1 is damaged or not the kind of file its name says; its tags cannot be read.")
                               .arg(Native(path)));
}

} // namespace TagFileCheck
