/*
 * Checks the readers that turn ID3v1, Ogg Vorbis and WMA tags into text fields, and the cleaning
 * that TrackBuilder applies before the text enters the library. Small helpers build tag blocks,
 * pages and header objects byte by byte, so a test can damage one length or count and leave the
 * rest intact. Those bytes reach the parsers through a memory buffer or a temporary file. For Ogg
 * and WMA a last test reads a file encoded by ffmpeg, which guards against helper and reader
 * sharing the same mistake.
 */
#include "core/TunviraError.h"
#include "library/Id3v1Reader.h"
#include "library/OggCommentReader.h"
#include "library/TrackBuilder.h"
#include "engines/suite/AudioInformation2.h"
#include "library/WmaInfoReader.h"
#include "support/ToneFixture.h"
#include "support/RequireTool.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Builds the 128-byte block: 3 for "TAG", three fields of 30, 4 for the year, 28 of comment, then
// a zero, the track and the genre. The zero at offset 125 marks the byte after it as a track
// number. Longer titles and artists are cut to 30 bytes.
QByteArray Id3Block(const QByteArray &title, const QByteArray &artist, int genre) {
    QByteArray b("TAG");
    b += title.leftJustified(30, '\0', true);
    b += artist.leftJustified(30, '\0', true);
    b += QByteArray("Album").leftJustified(30, '\0');
    b += "1999";
    b += QByteArray(28, '\0');
    b += '\0';
    b += char(5);
    b += char(genre);
    return b;
}

bool WriteFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    // A short write counts as failure, so no test runs on half a fixture.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

TEST(Id3v1Test, BlockFieldsAndGenresFromTable) {
    struct Case {
        const char *name;
        QByteArray fileTail;
        QString title, artist, genreName;
        int genre;
    } const cases[] = {
        {"genre 17", Id3Block("Song", "Band", 17), "Song", "Band", "Rock", 17},
        {"no block", QByteArray(300, 'x'), "", "", "Dance", 3},
        {"shorter than a block", "TAG", "", "", "Dance", 3},
        {"genre 255", Id3Block("S", "B", 255), "S", "B", "Other", 255},
        {"30 characters, no zero", Id3Block(QByteArray(30, 'T'), "B", 0), QString(30, 'T'), "B", "Blues", 0},
        {"blank padding stays", Id3Block("Hi                            ", "                              ", 147),
         "Hi                            ", QString(30, ' '), "SynthPop", 147},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        const QString path = dir.filePath("t.mp3");
        // The tag is looked for in the last 128 bytes. With the tail "TAG" the file has 1003
        // bytes, but its last 128 begin with filler, so no block is found and the genre falls back
        // to 3. Genre 255 must come back as 255 and not as -1, which a signed byte would give.
        ASSERT_TRUE(WriteFile(path, QByteArray(1000, '\xff') + c.fileTail));
        const Id3v1Tag tag = Id3v1::ReadId3v1(path);
        EXPECT_EQ(tag.Title, c.title) << c.name;
        EXPECT_EQ(tag.Artist, c.artist) << c.name;
        EXPECT_EQ(tag.Genre, c.genre) << c.name;
        EXPECT_EQ(Id3v1::GenreName(tag.Genre), c.genreName) << c.name;
    }
    const Id3v1Tag full = Id3v1::Parse(Id3Block("a", "b", 1));
    EXPECT_EQ(full.Album, "Album");
    // The four year characters are turned into a number, while the track is taken from a single
    // byte.
    EXPECT_EQ(full.Year, 1999);
    EXPECT_EQ(full.Track, 5);
}

// Tag fields come blank-padded or with stray line breaks; the library keeps clean one-line
// texts so they can become tree nodes and list rows.
TEST(TrackBuilderTest, TagTextIsCleanedBeforeTheLibraryTakesIt) {
    QTemporaryDir dir;
    // Each control character becomes one blank and the ends are then trimmed, so "\r\n" inside a
    // title leaves two blanks. An artist made only of control characters ends up empty and gets
    // the placeholder name.
    const struct {
        QByteArray title, artist;
        QString wantTitle, wantArtist;
    } cases[] = {
        {"   Song   ", "      Padded Band", "Song", "Padded Band"},
        {"Two\r\nLines", "Band\n", "Two  Lines", "Band"},
        {"\tTabbed", "\x01\x02", "Tabbed", "Unknown Artist"},
    };
    AudioInformation2 info;
    for (const auto &c : cases) {
        const QString path = dir.filePath("t.mp3");
        // The file holds filler and a tag but no audio, and a record must still come out of it.
        ASSERT_TRUE(WriteFile(path, QByteArray(300, 'x') + Id3Block(c.title, c.artist, 17)));
        const TrackRecord r = TrackBuilder::BuildTrackRecord(path, ".mp3", info);
        EXPECT_EQ(r.Title, c.wantTitle) << c.title.constData();
        EXPECT_EQ(r.Artist, c.wantArtist) << c.artist.constData();
        EXPECT_EQ(r.Album, "Album");
    }
}

TEST(Id3v1Test, ReadingLeavesPermissionsAloneAndMissingFileThrows) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ro.mp3");
    ASSERT_TRUE(WriteFile(path, Id3Block("x", "y", 1)));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser);
    // Reading has to work with read permission alone and must not add write permission to get
    // there.
    EXPECT_EQ(Id3v1::ReadId3v1(path).Title, "x");
    EXPECT_EQ(QFile::permissions(path) & QFile::WriteOwner, 0);
    EXPECT_THROW(Id3v1::ReadId3v1(dir.filePath("none.mp3")), TunviraError);
}

// --- Ogg ----------------------------------------------------------------------------------

// Lays packets out on Ogg pages of the given serial; a page carries at most `perPage`
// segments so long packets span pages.
QByteArray OggPages(const std::vector<QByteArray> &packets, quint32 serial = 7, int perPage = 255) {
    // Lacing is the list of segment lengths: a packet is a run of 255s closed by a smaller value,
    // so 600 bytes give 255, 255, 90. A length that divides evenly by 255 gets a closing 0,
    // without which the next packet would be joined to it.
    QByteArray lacing, data;
    for (const QByteArray &p : packets) {
        qsizetype left = p.size();
        for (; left >= 255; left -= 255)
            lacing += char(255);
        lacing += char(left);
        data += p;
    }
    QByteArray out;
    qsizetype laceAt = 0, dataAt = 0;
    // Each page takes the next `perPage` lacing values and as many data bytes as they add up to.
    // The limit cannot exceed 255, because the segment count is stored in one byte.
    for (int page = 0; laceAt < lacing.size(); ++page) {
        const QByteArray segs = lacing.mid(laceAt, perPage);
        laceAt += segs.size();
        qsizetype body = 0;
        // Without the cast a 255 would count as -1 where char is signed.
        for (char s : segs)
            body += static_cast<unsigned char>(s);
        QByteArray head("OggS");
        head += char(0);
        // 0x02 marks the first page of a stream. Later pages carry no flag even in the middle of a
        // packet, so the lacing alone shows where a packet ends.
        head += char(page == 0 ? 0x02 : 0x00);
        head += QByteArray(8, '\0');
        char le[4];
        qToLittleEndian<quint32>(serial, le);
        head += QByteArray(le, 4);
        qToLittleEndian<quint32>(quint32(page), le);
        head += QByteArray(le, 4);
        // The checksum stays zero, so these pages can be read only while the reader does not
        // verify it.
        head += QByteArray(4, '\0');
        head += char(segs.size());
        out += head + segs + data.mid(dataAt, body);
        dataAt += body;
    }
    return out;
}

// Lays out the comment header: a type byte and "vorbis", the vendor text, the number of comments,
// then the comments. Every text has a 32-bit little-endian length in front of it.
QByteArray CommentPacket(const std::vector<QByteArray> &comments) {
    auto le32 = [](quint32 v) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        return QByteArray(b, 4);
    };
    QByteArray p("\x03vorbis");
    p += le32(6) + "vendor" + le32(quint32(comments.size()));
    for (const QByteArray &c : comments)
        p += le32(quint32(c.size())) + c;
    return p;
}

// Sends the comments through the whole path: pages, header reader, list in mode 1 (UTF-8), tag
// fields. If the header cannot be read, the failure is recorded and an empty tag returned, so the
// caller's checks still run.
OGGTag TagOf(const std::vector<QByteArray> &comments) {
    QByteArray bytes = OggPages({QByteArray("\x01vorbis") + QByteArray(23, '\0'), CommentPacket(comments)});
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QString error;
    const auto block = OggComments::ReadCommentHeader(buffer, &error);
    EXPECT_TRUE(block.has_value()) << error.toStdString();
    return block ? OggComments::TagFromComments(OggComments::BuildCommentList(*block, 1)) : OGGTag{};
}

TEST(OggCommentsTest, NameRules) {
    struct Case {
        const char *name;
        std::vector<QByteArray> comments;
        QString title, artist;
    } const cases[] = {
        {"capitals match", {"TITLE=Loud"}, "Loud", ""},
        {"a blank after the name does not", {"title =Spaced"}, "", ""},
        {"control character before = leaves no name", {"ti\x01tle=Odd"}, "", ""},
        {"tilde is outside the name range", {"title~=x"}, "", ""},
        {"the second artist wins", {"artist=One", "ARTIST=Two"}, "", "Two"},
        {"values are trimmed", {"title= \t Padded \r\n"}, "Padded", ""},
        {"no = at all", {"title"}, "", ""},
    };
    for (const Case &c : cases) {
        const OGGTag tag = TagOf(c.comments);
        EXPECT_EQ(tag.Title, c.title) << c.name;
        EXPECT_EQ(tag.Artist, c.artist) << c.name;
    }
    const OGGTag all = TagOf({"album=Al", "comment=Co", "genre=Ge", "date=2001", "tracknumber=3"});
    EXPECT_EQ(QStringList({all.Album, all.Comment, all.Genre, all.Date, all.TrackNumber}),
              QStringList({"Al", "Co", "Ge", "2001", "3"}));
}

TEST(OggCommentsTest, ConversionModes) {
    // The first value is five bytes for two characters, which tells the modes apart. Mode 0 turns
    // each byte into "?", mode 1 keeps UTF-8, mode 2 gives one byte per character, and mode 3
    // gives UTF-16 with a closing zero character, six bytes in all.
    const VorbisCommentBlock block{"v", {"x=\xc3\xa9\xe2\x82\xac", "=only value", "bad\xff\xfe"}};
    struct Case {
        int mode;
        QByteArray value;
    } const cases[] = {
        {0, "?????"},
        {1, "\xc3\xa9\xe2\x82\xac"},
        {2, "\x82?"}, // code page 437 has é but no euro sign
        {3, QByteArray("\xe9\x00\xac\x20\x00\x00", 6)},
    };
    for (const Case &c : cases) {
        const TStrComments list = OggComments::BuildCommentList(block, c.mode);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].Name, "x");
        EXPECT_EQ(list[0].Value, c.value) << c.mode;
        // The name and "=" stay single bytes in every mode, even in front of a UTF-16 value.
        EXPECT_EQ(list[0].Full, "x=" + c.value) << c.mode;
        EXPECT_EQ(list[1].Name, "");
        // With no name there is nothing to put in front, so both texts are the same.
        EXPECT_EQ(list[1].Full, list[1].Value);
    }
    // Invalid UTF-8 becomes the default character; a trailing zero character is dropped.
    EXPECT_EQ(OggComments::BuildCommentList(block, 1)[2].Value, "bad??");
    // The explicit length of 5 keeps the zero in the input; a plain literal would end before it.
    EXPECT_EQ(OggComments::BuildCommentList({"v", {QByteArray("t=ab\0", 5)}}, 1)[0].Value, "ab");
}

TEST(OggCommentsTest, CommentHeaderAcrossPagesAndBadInput) {
    const QByteArray longTitle(70000, 'L');
    // The comment packet is 70031 bytes long, which takes 275 lacing values. With the first
    // packet's single value and 40 to a page, it spreads over seven pages.
    QByteArray bytes = OggPages(
        {QByteArray("\x01vorbis") + QByteArray(23, '\0'), CommentPacket({"title=" + longTitle})}, 9, 40);
    // Another stream's page between ours is skipped.
    bytes.insert(bytes.indexOf("OggS", 1), OggPages({"foreign packet"}, 99));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QString error;
    auto block = OggComments::ReadCommentHeader(buffer, &error);
    ASSERT_TRUE(block.has_value()) << error.toStdString();
    EXPECT_EQ(block->Comments.at(0).size(), 6 + longTitle.size());

    const QByteArray good = OggPages({QByteArray("\x01vorbis") + QByteArray(23, '\0'), CommentPacket({"a=b"})});
    // The bad inputs are an empty file, another container, a last page that lacks three bytes,
    // another codec, and a comment packet of 20 bytes that ends inside its comment count.
    const QByteArray bad[] = {
        "", "RIFF....WAVE", good.left(good.size() - 3),
        OggPages({"OpusHead.......", "OpusTags"}),
        OggPages({QByteArray("\x01vorbis"), CommentPacket({"a=b"}).left(20)}),
    };
    QTemporaryDir dir;
    for (const QByteArray &b : bad) {
        const QString path = dir.filePath("bad.ogg");
        ASSERT_TRUE(WriteFile(path, b));
        try {
            OggComments::ReadOggComments(path);
            ADD_FAILURE() << "no error for " << b.left(12).toHex().toStdString();
        } catch (const TunviraError &e) {
            // The message is checked along with the type, because it has to name the file before
            // giving the reason.
            EXPECT_TRUE(e.Message().startsWith("Cannot open " + path + ": ")) << e.Message().toStdString();
        }
    }
}

TEST(OggCommentsTest, ReadsTagsOfAnEncodedFile) {
    TUNVIRA_REQUIRE_TOOL("ffmpeg");
    QTemporaryDir dir;
    const QString wav = dir.filePath("t.wav");
    const QString ogg = dir.filePath("t.ogg");
    ASSERT_TRUE(ToneFixture::WriteToneWav(wav, 44100, 2, 0.2));
    ASSERT_TRUE(ToneFixture::EncodeWithFfmpeg(
        wav, ogg, {"-metadata", "title=Grüße", "-metadata", "ARTIST=Band", "-metadata", "genre=Jazz"}));
    const OGGTag tag = OggComments::ReadOggComments(ogg);
    EXPECT_EQ(tag.Title, QStringLiteral("Grüße"));
    EXPECT_EQ(tag.Artist, "Band");
    EXPECT_EQ(tag.Genre, "Jazz");
}

// --- WMA ----------------------------------------------------------------------------------

QByteArray Guid(quint32 d1, quint16 d2, quint16 d3, const char *d4) {
    QByteArray b(8, '\0');
    // The first three parts of a GUID are stored little-endian and the last eight bytes as they
    // stand.
    qToLittleEndian(d1, b.data());
    qToLittleEndian(d2, b.data() + 4);
    qToLittleEndian(d3, b.data() + 6);
    return b + QByteArray(d4, 8);
}
QByteArray Le16(int v) {
    QByteArray b(2, '\0');
    qToLittleEndian<quint16>(quint16(v), b.data());
    return b;
}
// The size field includes its own 24-byte header, 16 for the GUID and 8 for the size. `sizeFix`
// makes it lie: -24 on an empty body gives a size of zero.
QByteArray Object(const QByteArray &guid, const QByteArray &body, qint64 sizeFix = 0) {
    QByteArray size(8, '\0');
    qToLittleEndian<quint64>(quint64(24 + body.size() + sizeFix), size.data());
    return guid + size + body;
}
QByteArray Utf16(const QString &s) { return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2); }

// The third byte is zero, so Guid copies eight bytes by count and does not stop at the end of a
// string.
const char kOldTail[] = "\x90\x34\x00\xa0\xc9\x03\x49\xbe";

// The two lengths count UTF-16 units, not bytes, and no closing zero is written after the name or
// the value.
QByteArray OldEntry(int type, const QString &name, const QString &value) {
    return QByteArray(1, char(type)) + QByteArray(4, '\0') + Le16(int(name.size())) +
           Le16(int(value.size())) + Utf16(name) + Utf16(value);
}

// Takes its own copy because QBuffer needs a modifiable array that lives as long as the buffer
// does.
WmaInfo ParseBytes(QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return WmaInfoReader::ParseHeader(buffer);
}

TEST(WmaInfoTest, OlderHeaderLayoutWithTypedDescriptions) {
    const QByteArray desc =
        Le16(6) + OldEntry(1, "", "Artist") + OldEntry(2, "", QString(200, 'T')) +
        OldEntry(3, "", "Three") + OldEntry(100, "wm/tracknumber", "0") +
        OldEntry(101, "WM/Track", "4") + OldEntry(102, "WM/AlbumTitle", "Album");
    // An unknown object of 34 bytes comes first, so the parser has to step over it by its size to
    // reach the descriptions.
    const QByteArray other = Object(Guid(0x12345678, 1, 2, "abcdefgh"), QByteArray(10, 'x'));
    const QByteArray children = other + Object(Guid(0xD6E229D5, 0x35DA, 0x11D1, kOldTail), desc);
    const QByteArray file =
        Object(Guid(0xD6E229D1, 0x35DA, 0x11D1, kOldTail), QByteArray()).left(16) +
        [&] { QByteArray s(8, '\0'); qToLittleEndian<quint64>(quint64(children.size()), s.data()); return s; }() +
        children;
    const WmaInfo info = ParseBytes(file);
    EXPECT_EQ(info.Valid, -1);
    EXPECT_EQ(info.WmaArtist, "Artist");
    // A title of 200 characters is cut to 127.
    EXPECT_EQ(info.WmaTitle, QString(127, 'T'));
    EXPECT_EQ(info.TypeThreeText, "Three");
    EXPECT_EQ(info.Track, 4);
    EXPECT_EQ(info.WmaAlbum, "Album");
}

TEST(WmaInfoTest, BadInputGivesEmptyOrPartialRecords) {
    const QByteArray oldHead = Guid(0xD6E229D1, 0x35DA, 0x11D1, kOldTail);
    // A size of zero would keep a parser on the same spot if it moved on by that size. The fourth
    // case claims 60000 entries and a size of 1026 with two bytes of body. The last is cut after
    // the nine bytes of type and lengths, so its value is missing.
    const QByteArray cases[] = {
        "", "not asf at all, just bytes....",
        // Object sizes of zero, larger than what remains, counts beyond the body.
        Object(oldHead, Object(Guid(1, 2, 3, "zzzzzzzz"), "", -24)),
        Object(oldHead, Object(Guid(0xD6E229D5, 0x35DA, 0x11D1, kOldTail), Le16(60000), 1000)),
        Object(oldHead, Object(Guid(0xD6E229D5, 0x35DA, 0x11D1, kOldTail), Le16(2) + OldEntry(2, "", "x").left(9))),
    };
    for (const QByteArray &c : cases) {
        const WmaInfo info = ParseBytes(c);
        EXPECT_TRUE(info.WmaTitle.isEmpty());
        // Valid turns -1 once the leading GUID matches, whatever the rest holds, so it does not
        // promise that any field was filled.
        EXPECT_EQ(info.Valid, c.startsWith(oldHead) ? -1 : 0);
    }
    // A missing file gives an empty record here, while ReadId3v1 throws.
    EXPECT_EQ(WmaInfoReader::ReadWmaInfo("/no/such/file.wma").Valid, 0);
}

TEST(WmaInfoTest, ReadsAttributesOfAnEncodedFile) {
    TUNVIRA_REQUIRE_TOOL("ffmpeg");
    QTemporaryDir dir;
    const QString wav = dir.filePath("t.wav");
    const QString wma = dir.filePath("t.wma");
    ASSERT_TRUE(ToneFixture::WriteToneWav(wav, 44100, 2, 0.2));
    ASSERT_TRUE(ToneFixture::EncodeWithFfmpeg(
        wav, wma,
        {"-metadata", "title=Wma Title", "-metadata", "artist=Wma Artist", "-metadata",
         "album=Wma Album", "-metadata", "genre=Jazz", "-metadata", "track=7", "-metadata", "copyright=C"}));
    const WmaInfo info = WmaInfoReader::ReadWmaInfo(wma);
    EXPECT_EQ(info.Valid, -1);
    EXPECT_EQ(info.WmaTitle, "Wma Title");
    EXPECT_EQ(info.WmaArtist, "Wma Artist");
    EXPECT_EQ(info.WmaAlbum, "Wma Album");
    EXPECT_EQ(info.WmaGenre, "Jazz");
    EXPECT_EQ(info.Track, 7);
    EXPECT_EQ(info.TypeThreeText, "C");
}

} // namespace
