#include "engines/suite/TagScan.h"

#include "core/TunviraError.h"
#include "engines/suite/Genres.h"
#include "engines/suite/TagParse.h"

#include <QByteArrayView>
#include <QFile>
#include <QRegularExpression>
#include <QtEndian>
#include <algorithm>
#include <cstring>

#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>

namespace TagScan {

namespace {

// No real tag comes near this; a forged size must not make us allocate or read gigabytes.
constexpr qint64 kMaxTagBytes = 16LL << 20;
constexpr int kMaxBlocks = 4096; // FLAC metadata blocks, Ogg pages, top-level MP4 atoms

enum class Kind { Id3v2, Flac, Opus, Mp4, None };

Kind KindOf(const QString &extension) {
    if (extension == QLatin1String(".mp3") || extension == QLatin1String(".mp2"))
        return Kind::Id3v2;
    if (extension == QLatin1String(".flac"))
        return Kind::Flac;
    if (extension == QLatin1String(".opus"))
        return Kind::Opus;
    if (extension == QLatin1String(".m4a"))
        return Kind::Mp4;
    return Kind::None;
}

// Reads exactly n bytes or throws: a header that promises more than the file holds is damage.
QByteArray ReadExactly(QIODevice &device, qint64 n, const QString &name) {
    if (n < 0 || n > kMaxTagBytes)
        throw TunviraError(QStringLiteral("\"%1\" has a damaged tag header.").arg(name));
    QByteArray bytes = device.read(n);
    if (bytes.size() != n)
        throw TunviraError(QStringLiteral("\"%1\" ends inside its tag.").arg(name));
    return bytes;
}

[[noreturn]] void NotOfKind(const QString &name) {
    throw TunviraError(QStringLiteral("\"%1\" is not an audio file of the kind its name says.").arg(name));
}

QString FromTag(const TagLib::String &s) { return QString::fromStdString(s.to8Bit(true)); }

Tags FromTagLib(const TagLib::Tag &tag) {
    Tags t;
    t.Found = true;
    t.Title = FromTag(tag.title());
    t.Artist = FromTag(tag.artist());
    t.Album = FromTag(tag.album());
    t.Genre = FromTag(tag.genre());
    return t;
}

// Size of an ID3v2 block (header and footer included) from its 10-byte header; 0 when the
// bytes are no ID3v2 header.
qint64 Id3v2Size(const QByteArray &header) {
    if (header.size() < 10 || !header.startsWith("ID3") || quint8(header[3]) < 2 || quint8(header[3]) > 4)
        return 0;
    qint64 size = 0;
    for (int i = 6; i < 10; ++i) {
        if (quint8(header[i]) & 0x80)
            return 0;
        size = (size << 7) | quint8(header[i]);
    }
    const bool footer = quint8(header[5]) & 0x10;
    return 10 + size + (footer ? 10 : 0);
}

// The general reader, for what our own parser leaves to it (compressed or encrypted frames).
Tags Id3v2ByTagLib(const QByteArray &block) {
    TagLib::ByteVectorStream stream(TagLib::ByteVector(block.constData(), unsigned(block.size())));
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid() || !file.hasID3v2Tag())
        return {};
    Tags t = FromTagLib(*file.ID3v2Tag());
    // "(17)", "17" and "(17)Rock" name genres by number, by our list.
    static const QRegularExpression kNumber(QStringLiteral("^\\(?(\\d{1,3})\\)?"));
    const auto m = kNumber.match(t.Genre);
    if (m.hasMatch()) {
        const QString genre = Genres::Name(m.captured(1).toInt());
        if (!genre.isEmpty())
            t.Genre = genre;
    }
    return t;
}

Tags ReadId3v2(QIODevice &device, const QString &name) {
    const QByteArray header = device.read(10);
    const qint64 size = Id3v2Size(header);
    if (size == 0)
        return {}; // no ID3v2 block: not an error, most MP3s of old carry none
    if (size - 10 > kMaxTagBytes && size - 10 > device.size() - device.pos())
        throw TunviraError(QStringLiteral("\"%1\" ends inside its tag.").arg(name));
    // Past the cap a tag is pictures; the texts come first and a cut tag keeps them.
    const QByteArray block = header + ReadExactly(device, std::min(size - 10, kMaxTagBytes), name);
    if (const auto tags = TagParse::Id3v2(block))
        return *tags;
    return Id3v2ByTagLib(block);
}

Tags ReadFlac(QIODevice &device, const QString &name) {
    QByteArray magic = device.read(4);
    // Some taggers put an ID3v2 block in front of the stream.
    if (magic.startsWith("ID3")) {
        const qint64 size = Id3v2Size(magic + device.read(6));
        if (size == 0 || !device.seek(device.pos() + size - 10))
            NotOfKind(name);
        magic = device.read(4);
    }
    if (magic != "fLaC")
        NotOfKind(name);
    for (int n = 0; n < kMaxBlocks; ++n) {
        const QByteArray header = device.read(4);
        if (header.size() != 4)
            NotOfKind(name);
        const int type = quint8(header[0]) & 0x7F;
        const qint64 length = (qint64(quint8(header[1])) << 16) | (quint8(header[2]) << 8) | quint8(header[3]);
        if (type == 4)
            return TagParse::VorbisComment(ReadExactly(device, length, name));
        if (quint8(header[0]) & 0x80)
            return {}; // last block, and no comment among them
        if (type == 127 || !device.seek(device.pos() + length))
            NotOfKind(name);
    }
    NotOfKind(name);
}

// The comment packet of an Opus stream: the second packet of the first logical stream, which
// may span pages.
Tags ReadOpus(QIODevice &device, const QString &name) {
    QByteArray packet;
    int packetNumber = 0;
    qint64 total = 0;
    quint32 serial = 0;
    for (int page = 0; page < kMaxBlocks; ++page) {
        const QByteArray header = device.read(27);
        if (header.size() != 27 || !header.startsWith("OggS"))
            NotOfKind(name);
        const quint32 pageSerial = qFromLittleEndian<quint32>(header.constData() + 14);
        if (page == 0)
            serial = pageSerial;
        const QByteArray lacing = ReadExactly(device, quint8(header[26]), name);
        qint64 bodySize = 0;
        for (char l : lacing)
            bodySize += quint8(l);
        total += bodySize;
        if (total > kMaxTagBytes)
            NotOfKind(name);
        const QByteArray body = ReadExactly(device, bodySize, name);
        if (pageSerial != serial)
            continue;
        qsizetype at = 0;
        for (char l : lacing) {
            const int n = quint8(l);
            if (packetNumber == 1)
                packet.append(body.constData() + at, n);
            at += n;
            if (n == 255)
                continue;
            // A packet ends here.
            if (packetNumber == 0 && !body.startsWith("OpusHead"))
                NotOfKind(name);
            if (packetNumber == 1) {
                if (!packet.startsWith("OpusTags"))
                    NotOfKind(name);
                return TagParse::VorbisComment(QByteArrayView(packet).sliced(8));
            }
            ++packetNumber;
        }
    }
    NotOfKind(name);
}

struct Atom {
    qint64 at = 0, size = 0;
    int headerSize = 8;
    QByteArray type;
};

// The atom header at the device's position, which must lie before `end`.
Atom ReadAtomHeader(QIODevice &device, qint64 end, const QString &name) {
    Atom a;
    a.at = device.pos();
    const QByteArray header = device.read(8);
    if (header.size() != 8)
        NotOfKind(name);
    a.type = header.mid(4, 4);
    a.size = qFromBigEndian<quint32>(header.constData());
    if (a.size == 1) {
        const QByteArray large = device.read(8);
        if (large.size() != 8)
            NotOfKind(name);
        a.headerSize = 16;
        a.size = qint64(qFromBigEndian<quint64>(large.constData()) & 0x7FFFFFFFFFFFFFFFULL);
    } else if (a.size == 0) {
        a.size = end - a.at; // runs to the end of its parent
    }
    if (a.size < a.headerSize)
        NotOfKind(name);
    return a;
}

// The "moov" atom holds "udta", where the item list lives; "mdat" (the audio) may come before
// it and is skipped, and so are moov's sample tables, which run to megabytes in long files.
Tags ReadMp4(QIODevice &device, const QString &name) {
    const qint64 fileEnd = device.size();
    for (int n = 0; n < kMaxBlocks; ++n) {
        if (n > 0 && device.pos() >= fileEnd)
            return {}; // the end, and no "moov"
        const Atom top = ReadAtomHeader(device, fileEnd, name);
        if (n == 0 && top.type != "ftyp")
            NotOfKind(name);
        if (top.type == "moov") {
            const qint64 moovEnd = top.at + top.size;
            if (moovEnd > fileEnd)
                throw TunviraError(QStringLiteral("\"%1\" ends inside its tag.").arg(name));
            for (int c = 0; c < kMaxBlocks && device.pos() + 8 <= moovEnd; ++c) {
                const Atom child = ReadAtomHeader(device, moovEnd, name);
                if (child.at + child.size > moovEnd)
                    NotOfKind(name);
                if (child.type == "udta")
                    return TagParse::Mp4Items(ReadExactly(device, std::min(child.size - child.headerSize, kMaxTagBytes), name));
                if (!device.seek(child.at + child.size))
                    NotOfKind(name);
            }
            return {};
        }
        if (!device.seek(top.at + top.size))
            NotOfKind(name);
    }
    NotOfKind(name);
}

// A file whose first bytes come from one read: the tags of most files lie there, and a
// folder scan is then one read per file instead of one per header.
class HeadFile : public QIODevice {
public:
    explicit HeadFile(QFile &file) : m_file(file) {
        // One buffer per thread for all files: a fresh 64 KiB block per file costs more than
        // the read.
        static thread_local QByteArray buffer(kHeadBytes, Qt::Uninitialized);
        const qint64 n = file.read(buffer.data(), kHeadBytes);
        m_head = QByteArrayView(buffer.constData(), std::max<qint64>(n, 0));
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // A short head is the whole file: no need to ask the system.
    qint64 size() const override { return m_head.size() < kHeadBytes ? m_head.size() : m_file.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        const qint64 at = pos();
        if (at < m_head.size()) {
            const qint64 n = std::min(maxSize, m_head.size() - at);
            memcpy(data, m_head.constData() + at, size_t(n));
            return n;
        }
        if (m_head.size() < kHeadBytes)
            return 0; // a short head was the whole file
        if (!m_file.seek(at))
            return -1;
        return m_file.read(data, maxSize);
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    static constexpr qint64 kHeadBytes = 64 * 1024;
    QFile &m_file;
    QByteArrayView m_head;
};

} // namespace

bool CanRead(const QString &extension) { return KindOf(extension) != Kind::None; }

Tags Read(QIODevice &device, const QString &extension, const QString &name) {
    switch (KindOf(extension)) {
    case Kind::Id3v2: return ReadId3v2(device, name);
    case Kind::Flac: return ReadFlac(device, name);
    case Kind::Opus: return ReadOpus(device, name);
    case Kind::Mp4: return ReadMp4(device, name);
    case Kind::None: break;
    }
    return {};
}

Tags ReadFile(const QString &path, const QString &extension) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw TunviraError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    HeadFile head(file);
    return Read(head, extension, path);
}

} // namespace TagScan
