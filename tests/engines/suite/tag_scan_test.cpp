// The tag scan over bytes built in the test: well-formed tags of each container, and the
// damage outside files carry (forged sizes, wrong containers, files cut short).
#include "core/TunviraError.h"
#include "engines/suite/TagScan.h"

#include <QBuffer>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

QByteArray Le32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray Be32(quint32 v) {
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// A Vorbis comment body: vendor, then "KEY=value" entries.
QByteArray Comment(const QList<QByteArray> &fields) {
    QByteArray c = Le32(4) + "test" + Le32(quint32(fields.size()));
    for (const QByteArray &f : fields)
        c += Le32(quint32(f.size())) + f;
    return c;
}

QByteArray FlacBlock(int type, const QByteArray &body, bool last) {
    QByteArray h(4, '\0');
    h[0] = char(type | (last ? 0x80 : 0));
    h[1] = char(body.size() >> 16);
    h[2] = char(body.size() >> 8);
    h[3] = char(body.size());
    return h + body;
}

// One Ogg page (no CRC: the scan does not need it) carrying the given lacing and body.
QByteArray OggPage(const QByteArray &lacing, const QByteArray &body, quint32 serial = 1) {
    QByteArray p = "OggS";
    p += QByteArray(10, '\0') + Le32(serial) + Le32(0) + Le32(0);
    p += char(lacing.size());
    return p + lacing + body;
}

QByteArray Atom(const char *type, const QByteArray &body) { return Be32(quint32(8 + body.size())) + type + body; }

QByteArray Mp4Item(const char *type, const QByteArray &text) {
    return Atom(type, Atom("data", Be32(1) + Be32(0) + text));
}

QByteArray Id3v2(const QByteArray &frames) {
    QByteArray h = "ID3";
    h += char(3);
    h += char(0);
    h += char(0);
    const int n = int(frames.size());
    h += char((n >> 21) & 0x7F);
    h += char((n >> 14) & 0x7F);
    h += char((n >> 7) & 0x7F);
    h += char(n & 0x7F);
    return h + frames;
}

QByteArray TextFrame(const char *id, const QByteArray &text) {
    const QByteArray body = QByteArray(1, '\0') + text; // Latin-1
    return QByteArray(id) + Be32(quint32(body.size())) + QByteArray(2, '\0') + body;
}

TagScan::Tags Scan(const QByteArray &bytes, const QString &ext) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return TagScan::Read(buffer, ext, QStringLiteral("fixture") + ext);
}

TEST(TagScanTest, ReadsTheTagOfEachContainer) {
    const QByteArray comment = Comment({"TITLE=Song", "artist=Band", "ALBUM=Record", "GENRE=Jazz"});
    const QByteArray opusHead = "OpusHead" + QByteArray(11, '\1');
    // The comment packet spans two pages: 300 bytes are laced 255 + 45.
    const QByteArray tags = "OpusTags" + comment + QByteArray(300 - 8 - comment.size(), '\0');
    const QByteArray moov =
        Atom("moov", Atom("mvhd", QByteArray(100, '\0')) +
                         Atom("udta", Atom("meta", Be32(0) + Atom("ilst", Mp4Item("\xa9nam", "Song") + Mp4Item("\xa9" "ART", "Band") +
                                                                            Mp4Item("\xa9" "alb", "Record") +
                                                                            Mp4Item("\xa9gen", "Jazz")))));
    const struct {
        const char *name, *ext;
        QByteArray bytes;
    } cases[] = {
        {"ID3v2", ".mp3",
         Id3v2(TextFrame("TIT2", "Song") + TextFrame("TPE1", "Band") + TextFrame("TALB", "Record") +
               TextFrame("TCON", "(8)")) + QByteArray(400, '\xff')},
        {"FLAC, comment after another block", ".flac",
         "fLaC" + FlacBlock(0, QByteArray(34, '\0'), false) + FlacBlock(4, comment, true) + QByteArray(50, '\0')},
        {"FLAC behind an ID3v2 block", ".flac",
         Id3v2(TextFrame("TIT2", "Other")) + "fLaC" + FlacBlock(4, comment, true)},
        {"Opus, comment over two pages", ".opus",
         OggPage(QByteArray(1, char(opusHead.size())), opusHead) + OggPage(QByteArray(1, char(255)), tags.left(255)) +
             OggPage(QByteArray(1, char(45)), tags.mid(255))},
        {"M4A, item list after the audio", ".m4a", Atom("ftyp", "M4A ") + Atom("mdat", QByteArray(500, '\0')) + moov},
    };
    for (const auto &c : cases) {
        const TagScan::Tags t = Scan(c.bytes, c.ext);
        EXPECT_TRUE(t.Found) << c.name;
        EXPECT_EQ(t.Title, "Song") << c.name;
        EXPECT_EQ(t.Artist, "Band") << c.name;
        EXPECT_EQ(t.Album, "Record") << c.name;
        EXPECT_EQ(t.Genre, "Jazz") << c.name; // ID3v2 "(8)" by the genre list
    }
}

TEST(TagScanTest, DamagedOrUntaggedFilesNeitherCrashNorPassAsTagged) {
    const QByteArray forgedId3 = QByteArray("ID3\x03\0\0\x7f\x7f\x7f\x7f", 10) + QByteArray(20, 'x');
    const struct {
        const char *name, *ext;
        QByteArray bytes;
        bool throws;
    } cases[] = {
        {"MP3 without ID3v2", ".mp3", QByteArray(500, '\xff'), false},
        {"ID3v2 size beyond the file", ".mp3", forgedId3, true},
        {"ID3v2 size byte with its high bit", ".mp3", QByteArray("ID3\x03\0\0\x80\0\0\0", 10) + QByteArray(500, '\xff'), false},
        {"FLAC without a comment", ".flac", "fLaC" + FlacBlock(0, QByteArray(34, '\0'), true), false},
        {"WAV named .flac", ".flac", "RIFF" + QByteArray(100, '\0'), true},
        {"FLAC block running past the end", ".flac", "fLaC" + FlacBlock(4, QByteArray(1000, 0), false).left(4) + "abc", true},
        {"FLAC cut inside its headers", ".flac", "fLaC" + FlacBlock(0, QByteArray(34, '\0'), false), true},
        {"Ogg stream that is not Opus", ".opus", OggPage(QByteArray(1, char(30)), "\x01vorbis" + QByteArray(23, '\0')), true},
        {"Opus cut after its head", ".opus", OggPage(QByteArray(1, char(19)), "OpusHead" + QByteArray(11, '\1')), true},
        {"M4A without ftyp", ".m4a", Atom("moov", QByteArray(10, '\0')), true},
        {"M4A atom of forged size", ".m4a", Atom("ftyp", "M4A ") + Be32(0x7fffffff) + "moov" + QByteArray(30, '\0'), true},
        {"M4A without moov", ".m4a", Atom("ftyp", "M4A ") + Atom("mdat", QByteArray(50, '\0')), false},
        {"empty file", ".m4a", QByteArray(), true},
    };
    for (const auto &c : cases) {
        bool threw = false;
        try {
            EXPECT_FALSE(Scan(c.bytes, c.ext).Found) << c.name;
        } catch (const TunviraError &e) {
            threw = true;
            EXPECT_TRUE(e.Message().contains("fixture")) << c.name;
        }
        EXPECT_EQ(threw, c.throws) << c.name;
    }
    EXPECT_THROW(TagScan::ReadFile(QStringLiteral("/nonexistent/x.flac"), ".flac"), TunviraError);
}

} // namespace
