// Damaged, truncated and non-audio files: the reader reports an error or ends early, the tag
// component refuses them with a message, and nothing crashes, hangs or grows without bound.
#include "core/TunviraError.h"
#include "engines/suite/AudioFile2.h"
#include "engines/suite/AudioInformation2.h"
#include "support/ToneFixture.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray ReadFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file is closed when the local object goes out of scope, so all bytes are on disk before a
// reader opens the path.
void WriteFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Reads to the end; the frames read must stay within what the file could hold.
qint64 Drain(AudioFile2 &file) {
    // The unit size is the number of bytes in one frame over all channels, so the sum counts
    // frames. The limit of 10000 reads turns a reader that never reports its end into a failure
    // instead of a hang.
    qint64 frames = 0;
    for (int i = 0; i < 10000; ++i) {
        const AudioBlock b = file.ReadData(44100);
        if (b.isEmpty())
            return frames;
        frames += b.size() / file.GetUnitSize();
    }
    ADD_FAILURE() << "reading never ended";
    return frames;
}

// Builds one good WAV and one good MP3, derives damaged variants from them, and passes each to
// both the audio reader and the tag reader.
TEST(BadInput, DamagedFilesFailCleanly) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.wav");
    ASSERT_TRUE(ToneFixture::WriteToneWav(good, 44100, 2, 1.0));
    const QByteArray wav = ReadFile(good);
    QByteArray mp3Bytes;
    {
        AudioFile2 w;
        w.SetInputFormat(44100, 2);
        w.CreateForWriting(dir.filePath("good.mp3"));
        w.WriteData(ToneFixture::RenderTone(44100, 2, 44100));
        w.Close();
        mp3Bytes = ReadFile(dir.filePath("good.mp3"));
    }
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    QRandomGenerator rng(7);
    for (auto &c : noise)
        c = char(rng.generate());
    QByteArray hugeChunk = wav; // a LIST chunk claiming 4 GB
    // Offset 36 is where the data chunk starts: 12 bytes of RIFF header plus 24 of format chunk.
    // The false chunk therefore stands in front of the audio. The explicit length 8 covers the
    // name and the four size bytes.
    hugeChunk.insert(36, QByteArray("LIST\xff\xff\xff\xff", 8));
    QByteArray hugeData = wav; // data size far past the end: a recording never closed
    // The four bytes at offset 40 are the data chunk's size, stored little-endian.
    qToLittleEndian<quint32>(0xfffffff0u, hugeData.data() + 40);
    QByteArray forgedId3 = "ID3\x03\x00\x00\x7f\x7f\x7f\x7f" + mp3Bytes; // 256 MB tag
    QByteArray noisyMp3 = mp3Bytes;
    // The first 400 bytes stay whole so that the file can still be recognised. After that one byte
    // in 97 is overwritten, about one percent.
    for (int i = 400; i < noisyMp3.size(); i += 97)
        noisyMp3[i] = char(rng.generate());

    struct Case {
        // The name is also the file name, so its extension decides what the content claims to be.
        const char *name;
        QByteArray bytes;
        // False demands an error on opening. True permits either outcome, an error or a limited
        // amount of audio.
        bool mayDecode; // some audio may still come out
    } const cases[] = {
        {"empty.mp3", {}, false},
        {"noise.wav", noise, false},
        {"noise.mp3", noise, true},
        {"text.ogg", QByteArray("just some text, not audio\n").repeated(100), false},
        {"truncated.mp3", mp3Bytes.left(mp3Bytes.size() / 2), true},
        {"truncated.wav", wav.left(30), false},
        {"hugechunk.wav", hugeChunk, true},
        {"hugedata.wav", hugeData, true},
        {"forgedid3.mp3", forgedId3, true},
        {"noisy.mp3", noisyMp3, true},
        {"noise.wma", noise, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        WriteFile(path, c.bytes);

        AudioFile2 reader;
        reader.OpenForReading(path, 0, 1);
        // A failed open must leave a usable object: it has a message, counts as closed, and gives
        // an empty block when read.
        if (reader.GetErrorState() != 0) {
            EXPECT_FALSE(reader.ErrorText().isEmpty());
            EXPECT_FALSE(reader.IsOpen());
            EXPECT_TRUE(reader.ReadData(1000).isEmpty());
        } else {
            EXPECT_TRUE(c.mayDecode) << "opened a file that holds no audio";
            // Never more than a few seconds from files holding at most one second of sound.
            EXPECT_LE(Drain(reader), 44100 * 4);
        }

        // Either outcome is accepted here, but a refusal must be a TunviraError whose message
        // names the path in the platform's notation. Any other exception type would fail the test.
        AudioInformation2 info;
        try {
            info.ReadFrom(path);
        } catch (const TunviraError &e) {
            EXPECT_TRUE(e.Message().contains(QDir::toNativeSeparators(path))) << e.Message().toStdString();
        }
    }
}

// Two ways of reporting are checked: opening and creating set an error state, while the format
// setters and the tag component throw. Profile 48 is one past the last valid number.
TEST(BadInput, MissingFilesAndFoldersReportErrors) {
    QTemporaryDir dir;
    AudioFile2 reader;
    reader.OpenForReading(dir.filePath("missing.mp3"), 0, 1);
    EXPECT_NE(reader.GetErrorState(), 0);
    reader.OpenForReading(dir.path(), 0, 1);
    EXPECT_NE(reader.GetErrorState(), 0);

    AudioFile2 writer;
    writer.CreateForWriting(dir.filePath("no/such/folder/out.wav"));
    EXPECT_NE(writer.GetErrorState(), 0);
    EXPECT_FALSE(writer.IsOpen());
    writer.CreateForWriting(dir.filePath("out.xyz"));
    EXPECT_NE(writer.GetErrorState(), 0);
    EXPECT_THROW(writer.SetWaveFormat(44100, 2, 7), TunviraError);
    EXPECT_THROW(writer.SetWmaProfile(48), TunviraError);

    AudioInformation2 info;
    EXPECT_THROW(info.ReadFrom(dir.filePath("missing.mp3")), TunviraError);
    EXPECT_THROW(info.WriteTo(dir.filePath("missing.mp3")), TunviraError);
}

TEST(AudioFile2Seek, SeekLandsWithinABlockAndReadsOn) {
    QTemporaryDir dir;
    for (const char *ext : {"wav", "mp3", "ogg"}) {
        SCOPED_TRACE(ext);
        const QString path = dir.filePath(QStringLiteral("s.") + ext);
        AudioFile2 w;
        w.SetInputFormat(44100, 2);
        w.CreateForWriting(path);
        w.WriteData(ToneFixture::RenderTone(44100, 2, 44100 * 2));
        w.Close();

        AudioFile2 r;
        r.OpenForReading(path, 0, 1);
        ASSERT_EQ(r.GetErrorState(), 0) << r.ErrorText().toStdString();
        // With 3 as second argument the position counts frames: the file holds 88200, so seeking
        // to 44100 leaves about 44100. The margin of 8820 frames is 200 ms.
        r.Seek(44100, 3);
        const qint64 rest = Drain(r);
        EXPECT_NEAR(double(rest), 44100.0, 44100 / 5.0);
        // The reader has just run to its end, so this also checks that seeking back makes it
        // deliver audio again.
        r.Seek(0, 3);
        EXPECT_NEAR(double(Drain(r)), 88200.0, 44100 / 5.0);
        r.Seek(r.GetLength() + 1000, 3); // past the end: nothing more
        EXPECT_LE(Drain(r), 4410);
    }
}

// A stopped conversion closes a file that is shorter but valid.
TEST(AudioFile2Write, PartlyWrittenFileIsValidAndOddBlocksAreKept) {
    // A frame is 4 bytes here, so 1001 bytes are 250 frames and one byte over. The writer must
    // keep that byte and join it to the next block.
    QTemporaryDir dir;
    const QString path = dir.filePath("part.wav");
    AudioFile2 w;
    w.SetWaveFormat(44100, 2, 16);
    w.SetInputFormat(44100, 2);
    w.CreateForWriting(path);
    const QByteArray pcm = ToneFixture::RenderTone(44100, 2, 22050);
    // Blocks split mid-frame must not shift the channels.
    w.WriteData(pcm.left(1001));
    w.WriteData(pcm.mid(1001));
    w.Close();
    w.Close(); // twice is harmless
    AudioFile2 r;
    r.OpenForReading(path, 0, 1);
    ASSERT_EQ(r.GetErrorState(), 0);
    // Exact equality is possible because input and file share rate, channels and 16-bit samples,
    // so nothing is converted. One read asks for all 22050 frames.
    EXPECT_EQ(r.ReadData(22050), pcm);
}

} // namespace
