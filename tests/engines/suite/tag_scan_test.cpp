// The tag scan over bytes built in the test: well-formed tags of each container, and the
// damage outside files carry (forged sizes, wrong containers, files cut short).
#include "core/TunviraError.h"
#include "engines/suite/TagScan.h"
#include "support/RequireTool.h"
#include "support/ToneFixture.h"

#include <QBuffer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

namespace {

// Vorbis comments and Ogg page headers store their numbers low byte first.
QByteArray Le32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// MP4 atoms and ID3v2.3 frames store their sizes high byte first.
QByteArray Be32(quint32 v) {
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// A Vorbis comment body: vendor, then "KEY=value" entries.
QByteArray Comment(const QList<QByteArray> &fields) {
    // The vendor string is "test", hence the length 4 before it. Each entry carries its own
    // length, and the count is the true number of entries; cases with a false count build their
    // bytes by hand.
    QByteArray c = Le32(4) + "test" + Le32(quint32(fields.size()));
    for (const QByteArray &f : fields)
        c += Le32(quint32(f.size())) + f;
    return c;
}

// The top bit of the first byte marks the last metadata block, and the other seven bits are the
// type. The size is 24 bits, high byte first, and leaves out this header: 1000 bytes give 00 03
// E8.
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
    // Builds the 27-byte page header: the mark, ten zero bytes, serial, sequence number, checksum
    // and the count of lacing values. The sequence number and the continuation flag stay 0 on all
    // pages, so a packet over two pages can be recognised only by a lacing value of 255 at the end
    // of the first.
    QByteArray p = "OggS";
    p += QByteArray(10, '\0') + Le32(serial) + Le32(0) + Le32(0);
    p += char(lacing.size());
    return p + lacing + body;
}

// The size counts the eight bytes of size and type as well, so a body of 100 bytes gives 108.
QByteArray Atom(const char *type, const QByteArray &body) { return Be32(quint32(8 + body.size())) + type + body; }

// The value sits in an inner data atom: type 1 for UTF-8 text, a zero locale, then the text
// without a terminator.
QByteArray Mp4Item(const char *type, const QByteArray &text) {
    return Atom(type, Atom("data", Be32(1) + Be32(0) + text));
}

// Makes a version 2.3 tag without flags. The size is sync-safe, seven bits to a byte with the top
// bit clear: 300 bytes are written as 00 00 02 2C, that is 2 * 128 + 44.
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

// The frame size includes the encoding byte but not the ten-byte frame header, so "Song" has size
// 5. Version 2.3 writes it as a plain number, unlike the tag size.
QByteArray TextFrame(const char *id, const QByteArray &text) {
    const QByteArray body = QByteArray(1, '\0') + text; // Latin-1
    return QByteArray(id) + Be32(quint32(body.size())) + QByteArray(2, '\0') + body;
}

// The name passed on, "fixture" plus the extension, is what the damage test looks for in error
// messages.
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
    // The literals are split after \xa9 where the next letter is a hex digit, as in ART and alb;
    // joined, that letter would become part of the escape. The Be32(0) in meta is its version and
    // flags field.
    const QByteArray moov =
        Atom("moov", Atom("mvhd", QByteArray(100, '\0')) +
                         Atom("udta", Atom("meta", Be32(0) + Atom("ilst", Mp4Item("\xa9nam", "Song") + Mp4Item("\xa9" "ART", "Band") +
                                                                            Mp4Item("\xa9" "alb", "Record") +
                                                                            Mp4Item("\xa9gen", "Jazz")))));
    // The ID3v2 block before the FLAC stream has the title "Other", so the case passes only if the
    // FLAC comment wins. In the M4A case the scan has to step over the audio atom to reach moov.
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

// An ID3v2 block of any version; the size in the header is sync-safe in all of them.
QByteArray Id3v2Of(int major, int flags, const QByteArray &body) {
    // Unlike Id3v2 above, the version and the header flags are free, and the body is taken as it
    // is. Anything the flags promise, such as an extended header, has to be in the body already.
    QByteArray h = "ID3";
    h += char(major);
    h += char(0);
    h += char(flags);
    const int n = int(body.size());
    for (int shift : {21, 14, 7, 0})
        h += char((n >> shift) & 0x7F);
    return h + body;
}

// Writes seven bits to a byte, high part first: 200 becomes 00 00 01 48, as 128 + 72.
QByteArray SyncSafe32(quint32 n) {
    QByteArray b;
    for (int shift : {21, 14, 7, 0})
        b += char((n >> shift) & 0x7F);
    return b;
}

// A 2.3 or 2.4 frame with the given format flags and raw body (encoding byte included).
QByteArray Frame(int major, const char *id, const QByteArray &body, int formatFlags = 0) {
    // Version 2.4 made frame sizes sync-safe, while 2.3 keeps plain numbers. Below 128 both look
    // the same, so only longer frames tell them apart. The format flags are the second of the two
    // flag bytes.
    return QByteArray(id) + (major == 4 ? SyncSafe32(quint32(body.size())) : Be32(quint32(body.size()))) + char(0) +
           char(formatFlags) + body;
}

// An ID3v2 text body in Latin-1: the encoding byte, then the text.
QByteArray Latin1(const QByteArray &text) { return QByteArray(1, '\0') + text; }

// Writes UTF-16 code units low byte first, so a character outside the basic plane comes out as its
// surrogate pair. The mark is FF FE; its length is given explicitly.
QByteArray Utf16Le(const QString &s, bool bom) {
    QByteArray b = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (QChar c : s) {
        b += char(c.unicode() & 0xFF);
        b += char(c.unicode() >> 8);
    }
    return b;
}

// What tagging tools of several eras write: each ID3v2 form the library must read.
TEST(TagScanTest, ReadsEachId3v2FormTaggersWrite) {
    const QString accented = QString::fromUtf8("Caf\u00e9 \u00e0 l'\u00e9t\u00e9");
    // qCompress puts a four-byte length before the zlib data, which an ID3v2 frame must not
    // contain. The frame gives the unpacked size itself: 9, the encoding byte and eight letters.
    const QByteArray compressed = qCompress(Latin1("Squeezed")).mid(4); // zlib stream alone
    // Byte arrays with embedded zeros give their length, as they would otherwise end at the first
    // zero. In the unsynchronised cases a zero follows FF and has to be dropped: the bytes 00 41
    // FF 00 42 shrink to the four that the frame size states. The plain 2.4 size 200 has the byte
    // C8, whose top bit rules out a sync-safe number; masked, it would give 72 and the genre frame
    // after it would be lost.
    const struct {
        const char *name;
        QByteArray bytes;
        // A null title stands for the 199 letters built in the loop. Genres given twice, as name
        // and number, must come out once: "(8)Jazz" is just Jazz. In "(RX)(13)((odd)" the letters
        // stay, 13 becomes Pop, and the doubled parenthesis stands for a literal one.
        const char *title, *genre;
    } cases[] = {
        {"2.2 three-letter frames", Id3v2Of(2, 0, "TT2" + QByteArray("\0\0\x06", 3) + QByteArray("\0Short", 6) + "TCO" +
                                                   QByteArray("\0\0\x05\0(17)", 8)),
         "Short", "Rock"},
        {"2.4 UTF-8, two values", Id3v2Of(4, 0, Frame(4, "TIT2", "\3" + accented.toUtf8() + '\0' + "Live") +
                                                   Frame(4, "TCON", QByteArray("\3" "Jazz\0" "8\0", 9))),
         "Caf\u00e9 \u00e0 l'\u00e9t\u00e9 Live", "Jazz"},
        {"2.3 UTF-16 with a byte-order mark", Id3v2Of(3, 0, Frame(3, "TIT2", "\1" + Utf16Le(accented, true) + QByteArray(2, '\0'))),
         "Caf\u00e9 \u00e0 l'\u00e9t\u00e9", ""},
        {"2.3 whole-tag unsynchronisation",
         Id3v2Of(3, 0x80, "TIT2" + Be32(4) + QByteArray("\0\0\0A\xFF\0B", 7) + Frame(3, "TCON", Latin1("(8)Jazz"))),
         "A\xC3\xBF" "B", "Jazz"},
        {"2.3 extended header", Id3v2Of(3, 0x40, Be32(6) + QByteArray(6, '\0') + Frame(3, "TIT2", Latin1("Behind"))), "Behind", ""},
        {"2.4 data-length indicator and frame unsynchronisation",
         Id3v2Of(4, 0, Frame(4, "TIT2", SyncSafe32(4) + QByteArray("\0X\xFF\0Y", 5), 0x03)), "X\xC3\xBF" "Y", ""},
        {"2.4 size written plain, as some taggers do",
         Id3v2Of(4, 0, "TIT2" + Be32(200) + QByteArray(2, '\0') + Latin1(QByteArray(199, 'p')) + Frame(4, "TCON", Latin1("8"))),
         nullptr, "Jazz"},
        {"2.3 compressed frame, read by the general reader",
         Id3v2Of(3, 0, Frame(3, "TIT2", Be32(9) + compressed, 0x80)), "Squeezed", ""},
        {"frame cut short keeps the frames before it",
         Id3v2Of(3, 0, Frame(3, "TIT2", Latin1("Kept")) + "TPE1" + Be32(1000) + QByteArray(2, '\0') + Latin1("Lost")), "Kept", ""},
        {"genre references by letters", Id3v2Of(3, 0, Frame(3, "TIT2", Latin1("Mix")) + Frame(3, "TCON", Latin1("(RX)(13)((odd)"))),
         "Mix", "RX Pop (odd)"},
        {"the first of two title frames", Id3v2Of(3, 0, Frame(3, "TIT2", Latin1("First")) + Frame(3, "TIT2", Latin1("Second"))), "First", ""},
    };
    for (const auto &c : cases) {
        // The bytes of FF after the tag take the place of audio, so a reader that runs past the
        // tag's end meets data that is no frame.
        const TagScan::Tags t = Scan(c.bytes + QByteArray(64, '\xff'), ".mp3");
        EXPECT_TRUE(t.Found) << c.name;
        if (c.title)
            EXPECT_EQ(t.Title, QString::fromUtf8(c.title)) << c.name;
        else
            EXPECT_EQ(t.Title, QString(199, 'p')) << c.name;
        EXPECT_EQ(t.Genre, QString::fromUtf8(c.genre)) << c.name;
    }
}

TEST(TagScanTest, CommentsAndItemListsJoinRepeatsAndSurviveCuts) {
    // Names match regardless of case, and repeated ones are joined with a space. An entry without
    // an equals sign or with an empty name is passed over without losing the others.
    const QByteArray comment = Comment({"Title=One", "TITLE=Two", "GENRE=Pop", "NOEQUALS", "=empty name"});
    // M4A values are joined with a comma, not the space used for Vorbis comments. The gnre atom
    // counts from 1, so 9 means entry 8 of the ID3 genre list, Jazz. In the last case hdlr follows
    // the meta header directly, so a reader that always skips four bytes there would misread each
    // atom after it.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *ext, *title, *genre;
    } cases[] = {
        {"repeated comment names", "fLaC" + FlacBlock(4, comment, true), ".flac", "One Two", "Pop"},
        // The count promises more entries than the block holds: the ones there stay.
        {"comment cut after its first entry", "fLaC" + FlacBlock(4, Le32(0) + Le32(9) + Le32(7) + "TITLE=A" + Le32(500) + "x", true),
         ".flac", "A", ""},
        {"M4A numbered genre and two title values", Atom("ftyp", "M4A ") +
             Atom("moov", Atom("udta", Atom("meta", Be32(0) + Atom("ilst", Atom("\xa9nam", Atom("data", Be32(1) + Be32(0) + "One") +
                                                                                             Atom("data", Be32(1) + Be32(0) + "Two")) +
                                                                                Atom("gnre", Atom("data", Be32(0) + Be32(0) +
                                                                                                           QByteArray("\0\x09", 2))))))),
         ".m4a", "One, Two", "Jazz"},
        {"M4A meta without version bytes", Atom("ftyp", "M4A ") +
             Atom("moov", Atom("udta", Atom("meta", Atom("hdlr", QByteArray(25, '\0')) + Atom("ilst", Mp4Item("\xa9nam", "Old"))))),
         ".m4a", "Old", ""},
    };
    for (const auto &c : cases) {
        const TagScan::Tags t = Scan(c.bytes, c.ext);
        EXPECT_TRUE(t.Found) << c.name;
        EXPECT_EQ(t.Title, QString::fromUtf8(c.title)) << c.name;
        EXPECT_EQ(t.Genre, QString::fromUtf8(c.genre)) << c.name;
    }
}

// Cover art beyond the read cap (16 MiB) after the texts: the texts are read, not the file refused.
TEST(TagScanTest, TagsLargerThanTheCapKeepTheTextsBeforeThePicture) {
    // 17 MiB, one more than the cap, yet well within the 28 bits of a sync-safe size. The content
    // is filler, not a real picture, so the texts must not depend on decoding it.
    const QByteArray picture(17 << 20, 'P');
    const QByteArray id3 = Id3v2Of(3, 0, Frame(3, "TIT2", Latin1("Before Art")) + Frame(3, "APIC", picture)) + "\xff\xfb";
    // The title comes before the cover in the item list, but the sizes of moov, udta, meta and
    // ilst all include the picture. A reader that refuses an atom for being larger than the cap
    // would never get to the title.
    const QByteArray m4a =
        Atom("ftyp", "M4A ") +
        Atom("moov", Atom("trak", QByteArray(4000, 't')) +
                         Atom("udta", Atom("meta", Be32(0) + Atom("ilst", Mp4Item("\xa9nam", "Before Art") +
                                                                            Atom("covr", Atom("data", Be32(13) + Be32(0) + picture)))))) +
        Atom("mdat", QByteArray(100, '\0'));
    for (const auto &[ext, bytes] : {std::pair{".mp3", id3}, std::pair{".m4a", m4a}}) {
        const TagScan::Tags t = Scan(bytes, ext);
        EXPECT_TRUE(t.Found) << ext;
        EXPECT_EQ(t.Title, "Before Art") << ext;
    }
}

// Files as today's encoders tag them, non-Latin text and two-value fields included: the scan
// must read what the general tag library reads from the same file.
TEST(TagScanTest, ReadsToolMadeFilesAsTheGeneralTagLibraryDoes) {
    TUNVIRA_REQUIRE_TOOL("ffmpeg");
    QTemporaryDir dir;
    const QString wav = dir.filePath("tone.wav");
    ASSERT_TRUE(ToneFixture::WriteToneWav(wav, 44100, 1, 0.1));
    // The title mixes accented Latin, Chinese characters and one character outside the basic
    // plane, which takes four bytes in UTF-8 and a surrogate pair in UTF-16.
    const QStringList tags = {"-metadata", QString::fromUtf8("title=\u00c9t\u00e9 \u6771\u4eac \U0001F3B5"),
                              "-metadata", "artist=Ana & Bo;Cy", "-metadata", QString::fromUtf8("album=\u0391\u03b8\u03ae\u03bd\u03b1"),
                              "-metadata", "genre=Bossa Nova"};
    // MP3 appears twice because versions 2.3 and 2.4 of ID3v2 differ in how they write frame
    // sizes.
    const struct {
        const char *name;
        QStringList args;
    } formats[] = {
        {"v23.mp3", QStringList{"-id3v2_version", "3"} + tags},
        {"v24.mp3", QStringList{"-id3v2_version", "4"} + tags},
        {"song.flac", tags},
        {"song.m4a", QStringList{"-c:a", "aac"} + tags},
        {"song.opus", QStringList{"-c:a", "libopus"} + tags},
    };
    for (const auto &f : formats) {
        const QString path = dir.filePath(f.name);
        QString log;
        ASSERT_TRUE(ToneFixture::EncodeWithFfmpeg(wav, path, f.args, &log)) << qPrintable(log);
        // suffix() returns the extension without its dot, and the scan is given extensions with
        // one.
        const TagScan::Tags ours = TagScan::ReadFile(path, QLatin1Char('.') + QFileInfo(path).suffix());
        // The second argument switches off reading the audio properties, as only the tag is
        // compared.
        const TagLib::FileRef ref(QFile::encodeName(path).constData(), false);
        // Fatal if TagLib cannot open the file, because its tag pointer is used below.
        ASSERT_FALSE(ref.isNull()) << f.name;
        auto text = [](const TagLib::String &s) { return QString::fromStdString(s.to8Bit(true)); };
        EXPECT_TRUE(ours.Found) << f.name;
        EXPECT_EQ(ours.Title, text(ref.tag()->title())) << f.name;
        EXPECT_EQ(ours.Artist, text(ref.tag()->artist())) << f.name;
        EXPECT_EQ(ours.Album, text(ref.tag()->album())) << f.name;
        EXPECT_EQ(ours.Genre, text(ref.tag()->genre())) << f.name;
        // Compares with the text given to the encoder as well, so the test cannot pass when both
        // readers agree on an empty or garbled value.
        EXPECT_EQ(ours.Album, QString::fromUtf8("\u0391\u03b8\u03ae\u03bd\u03b1")) << f.name;
    }
}

TEST(TagScanTest, DamagedOrUntaggedFilesNeitherCrashNorPassAsTagged) {
    // Four bytes of 7F are the largest sync-safe size, 268435455, while just 20 bytes follow the
    // header.
    const QByteArray forgedId3 = QByteArray("ID3\x03\0\0\x7f\x7f\x7f\x7f", 10) + QByteArray(20, 'x');
    const struct {
        const char *name, *ext;
        QByteArray bytes;
        // Separates damage from a mere lack of tags: true means the scan must throw, false that it
        // must return with Found unset. A size byte with its top bit set is not sync-safe, so that
        // header does not count as a tag at all and the file is simply untagged. For FLAC, a last
        // block without a comment is an untagged file, but a block not marked last with nothing
        // after it is a cut one.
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
            // The check runs only when the scan returns, so cases that throw are judged by their
            // message and by the flag compared below.
            EXPECT_FALSE(Scan(c.bytes, c.ext).Found) << c.name;
        } catch (const TunviraError &e) {
            threw = true;
            // The message has to name the file, and Scan passes a name that starts with "fixture".
            EXPECT_TRUE(e.Message().contains("fixture")) << c.name;
        }
        EXPECT_EQ(threw, c.throws) << c.name;
    }
    // A file that cannot be opened must throw as well, and not come back as an untagged one.
    EXPECT_THROW(TagScan::ReadFile(QStringLiteral("/nonexistent/x.flac"), ".flac"), TunviraError);
}

} // namespace
