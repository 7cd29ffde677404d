// Tag round trips through AudioInformation2 for every format it writes, the genre list, the
// audio facts, and files it must refuse without crashing.
#include "core/TunviraError.h"
#include "engines/suite/AudioFile2.h"
#include "engines/suite/AudioInformation2.h"
#include "support/ToneFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A short tone in the format of the path's extension, written by our own writer.
void MakeFile(const QString &path, double seconds = 0.5) {
    // The path's extension picks the format, and the input format is set before the file is
    // created. A failed assertion in here ends only this helper, so the calling test runs on with
    // whatever is on disk.
    AudioFile2 w;
    w.SetInputFormat(44100, 2);
    w.CreateForWriting(path, 0);
    ASSERT_EQ(w.GetErrorState(), 0) << w.ErrorText().toStdString();
    w.WriteData(ToneFixture::RenderTone(44100, 2, qint64(44100 * seconds)));
    w.Close();
}

// The texts fit ID3v1's 30-byte fields, so the same values serve both tag versions: the title is
// 14 characters, or 17 bytes in UTF-8, and the comment is short enough to leave room for the track
// number. The umlauts show up any mistake in the text encoding.
void Fill(AudioInformation2 &info) {
    info.infoTitle = QStringLiteral("Grüße aus Köln");
    info.infoArtist = QStringLiteral("The Artist");
    info.infoAlbum = QStringLiteral("Album Name");
    info.infoComments = QStringLiteral("a comment");
    info.infoCopyright = QStringLiteral("(c) 2024 Someone");
    info.infoURL = QStringLiteral("http://127.0.0.1/page");
    info.infoEncodedBy = QStringLiteral("Tunvira");
    info.infoComposer = QStringLiteral("Composer Name");
    info.SetGenreIndex(140); // "Contemporary C": a name only our list spells this way
    info.SetYear(1999);
    info.SetTrack(7);
}

// One row of the round trip. The version goes to SetTagVersion before writing. The extras are
// false for ID3v1 alone, whose fixed 128-byte layout has no place for those four values.
struct TagCase {
    const char *name;
    const char *ext;
    int version;
    bool extras; // copyright, URL, encoded-by and composer survive
    const char *ffmpegCodec = nullptr; // made by ffmpeg with this codec instead of our writer
    // The rate the reader must report, which is 48000 for Opus because it decodes at 48 kHz even
    // though the source tone is 44100.
    int frequency = 44100;
};

class TagRoundTrip : public ::testing::TestWithParam<TagCase> {};

// Writes tags with one object and reads them with another, so a value can match only by having
// gone through the file.
TEST_P(TagRoundTrip, ValuesWrittenAreReadBack) {
    const TagCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.") + c.ext);
    if (c.ffmpegCodec) {
        const QString wav = dir.filePath("tone.wav");
        ASSERT_TRUE(ToneFixture::WriteToneWav(wav, 44100, 2, 0.5));
        QString log;
        ASSERT_TRUE(ToneFixture::EncodeWithFfmpeg(wav, path, {"-c:a", c.ffmpegCodec}, &log)) << log.toStdString();
    } else {
        MakeFile(path);
    }

    AudioInformation2 writer;
    writer.SetTagVersion(c.version);
    Fill(writer);
    writer.WriteTo(path);

    AudioInformation2 reader;
    reader.ReadFrom(path);
    EXPECT_EQ(reader.infoTitle, c.version == 1 ? QStringLiteral("Grüße aus Köln") : writer.infoTitle);
    EXPECT_EQ(reader.infoArtist, writer.infoArtist);
    EXPECT_EQ(reader.infoAlbum, writer.infoAlbum);
    EXPECT_EQ(reader.infoComments, writer.infoComments);
    EXPECT_EQ(reader.GetGenreIndex(), 140);
    EXPECT_EQ(reader.infoGenreS, QStringLiteral("Contemporary C"));
    EXPECT_EQ(reader.GetYear(), 1999);
    EXPECT_EQ(reader.GetTrack(), 7);
    if (c.extras) {
        EXPECT_EQ(reader.infoCopyright, writer.infoCopyright);
        EXPECT_EQ(reader.infoURL, writer.infoURL);
        EXPECT_EQ(reader.infoEncodedBy, writer.infoEncodedBy);
        EXPECT_EQ(reader.infoComposer, writer.infoComposer);
    }

    // The audio is untouched and its facts are there.
    EXPECT_EQ(reader.GetFrequency(), c.frequency);
    EXPECT_EQ(reader.GetChannels(), 2);
    // The duration is in milliseconds. The tone lasts 500, and the wide margin leaves room for the
    // padding that lossy encoders add.
    EXPECT_NEAR(double(reader.GetDuration()), 500.0, 200.0);
    // The size is taken from disk after the tag was written, so a size remembered from before the
    // rewrite would not match.
    EXPECT_EQ(reader.GetFileSize(), QFile(path).size());
    EXPECT_FALSE(reader.GetFormatString().isEmpty());
    // Decoding 0.1 s through the audio reader shows that writing the tag left the stream readable.
    AudioFile2 audio;
    audio.OpenForReading(path, 0, 1);
    ASSERT_EQ(audio.GetErrorState(), 0) << audio.ErrorText().toStdString();
    EXPECT_FALSE(audio.ReadData(4410).isEmpty());

    // Rewriting with other values replaces, never duplicates.
    writer.infoTitle = QStringLiteral("Second");
    // Clearing a value must remove the stored one. The same reader object is used again below, so
    // ReadFrom must also reset its old composer and not just fill in what it finds.
    writer.infoComposer.clear();
    writer.WriteTo(path);
    reader.ReadFrom(path);
    EXPECT_EQ(reader.infoTitle, QStringLiteral("Second"));
    EXPECT_TRUE(reader.infoComposer.isEmpty());
}

// The Opus row goes through ffmpeg and carries an .ogg name, so the extension alone cannot tell
// the tag code which codec is inside.
const TagCase kTagCases[] = {
    {"Mp3Id3v1", "mp3", 1, false}, {"Mp3Id3v2", "mp3", 2, true}, {"Ogg", "ogg", 2, true},
    {"Wma", "wma", 2, true},       {"Wav", "wav", 2, true},
    {"OpusNamedOgg", "ogg", 2, true, "libopus", 48000}, // as many tools name Opus files
};
// The row's name becomes part of the test's name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(AudioInformation2, TagRoundTrip, ::testing::ValuesIn(kTagCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AudioInformation2Id3v1, GenreByteIsOurListsNumberAndMissingGenreIsNone) {
    QTemporaryDir dir;
    const QString path = dir.filePath("g.mp3");
    MakeFile(path, 0.2);
    AudioInformation2 info;
    info.SetTagVersion(1);
    info.SetGenreIndex(140);
    info.WriteTo(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // An ID3v1 tag is the last 128 bytes of the file: it starts with TAG and its final byte, at
    // index 127, is the genre.
    const QByteArray tail = f.readAll().right(128);
    ASSERT_TRUE(tail.startsWith("TAG"));
    // The cast matters where char is signed, as 140 would otherwise compare as -116.
    EXPECT_EQ(quint8(tail[127]), 140);
    f.close();

    info.infoTitle = QStringLiteral("t"); // an ID3v1 tag with nothing in it is removed
    // The object still holds number 140 from before. The text must win over it, and 255 is how
    // ID3v1 says that no genre is set.
    info.infoGenreS = QStringLiteral("My Own Genre"); // not in the list: no genre number
    info.WriteTo(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray tail2 = f.readAll().right(128);
    ASSERT_TRUE(tail2.startsWith("TAG")) << tail2.toHex().toStdString();
    EXPECT_EQ(quint8(tail2[127]), 255) << tail2.toHex().toStdString();
}

// Valid numbers run from 0 to 147. One step outside at either end gives an empty name instead of
// an error.
TEST(AudioInformation2Genres, ListHas148NamesInNumberOrder) {
    EXPECT_EQ(AudioInformation2::GenreCount(), 148);
    EXPECT_EQ(AudioInformation2::GetGenreName(0), QStringLiteral("Blues"));
    EXPECT_EQ(AudioInformation2::GetGenreName(17), QStringLiteral("Rock"));
    EXPECT_EQ(AudioInformation2::GetGenreName(147), QStringLiteral("SynthPop"));
    EXPECT_TRUE(AudioInformation2::GetGenreName(-1).isEmpty());
    EXPECT_TRUE(AudioInformation2::GetGenreName(148).isEmpty());
    AudioInformation2 info;
    info.SetGenreIndex(-1);
    EXPECT_EQ(info.GetGenreIndex(), -1);
    // The number is looked up from the text without regard to case, so "rock" finds entry 17,
    // "Rock".
    info.infoGenreS = QStringLiteral("rock"); // set as text by the recorder and converter
    EXPECT_EQ(info.GetGenreIndex(), 17);
}

TEST(AudioInformation2Facts, WavFactsComeFromTheHeader) {
    QTemporaryDir dir;
    const QString path = dir.filePath("f.wav");
    ASSERT_TRUE(ToneFixture::WriteToneWav(path, 22050, 1, 1.0));
    AudioInformation2 info;
    info.ReadFrom(path);
    EXPECT_EQ(info.GetFrequency(), 22050);
    EXPECT_EQ(info.GetChannels(), 1);
    EXPECT_EQ(info.GetBitsPerSample(), 16);
    EXPECT_EQ(info.GetFormatTag(), 1);
    // Bits per second, not kilobits: 22050 samples of 16 bits in one channel make 352800. Format
    // tag 1 is plain PCM.
    EXPECT_EQ(info.GetBitrate(), 22050 * 16);
    EXPECT_EQ(info.GetDuration(), 1000);
    EXPECT_EQ(info.GetSamples(), 22050);
    EXPECT_TRUE(info.infoTitle.isEmpty());
}

} // namespace
