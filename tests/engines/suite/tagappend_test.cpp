// Tagging a file that has no tags yet appends (WAV) or prepends (MP3) the tag without TagLib's
// rewrite; what ends up in the file must read the same through AudioInformation2, TagLib and
// ffprobe, leave the audio bytes alone, and files of any other shape must still be tagged.
#include "engines/suite/AudioFile2.h"
#include "engines/suite/AudioInformation2.h"
#include "core/TunviraError.h"
#include "support/SmallDisk.h"
#include "support/ToneFixture.h"
#include "support/RequireTool.h"

#include <QDir>
#include <QFileInfo>
#include <map>

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <gtest/gtest.h>

#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>

namespace {

QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray Chunk(const QByteArray &id, const QByteArray &body) {
    QByteArray c = id;
    const quint32 len = qToLittleEndian(quint32(body.size()));
    c.append(reinterpret_cast<const char *>(&len), 4).append(body);
    if (body.size() & 1)
        c.append('\0');
    return c;
}

// The chunks of a RIFF file by id (the last of each id wins); empty when the walk does not
// end exactly at the file's end or the RIFF size is off.
QMap<QByteArray, QByteArray> Chunks(const QByteArray &file) {
    QMap<QByteArray, QByteArray> chunks;
    if (file.size() < 12 || qFromLittleEndian<quint32>(file.constData() + 4) + 8 != quint32(file.size()))
        return {};
    qsizetype at = 12;
    while (at + 8 <= file.size()) {
        const qsizetype len = qFromLittleEndian<quint32>(file.constData() + at + 4);
        chunks[file.mid(at, 4)] = file.mid(at + 8, len);
        at += 8 + len + (len & 1);
    }
    return at == file.size() ? chunks : QMap<QByteArray, QByteArray>{};
}

// ffprobe's view of the container tags, keys in lower case.
QMap<QString, QString> ProbeTags(const QString &path) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format_tags", "-of",
                                        "default=noprint_wrappers=1", path});
    p.waitForFinished(20000);
    QMap<QString, QString> tags;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        const int eq = line.indexOf('=');
        if (line.startsWith(QStringLiteral("TAG:")) && eq > 0)
            tags[line.mid(4, eq - 4).toLower()] = line.mid(eq + 1).trimmed();
    }
    return tags;
}

void Fill(AudioInformation2 &info) {
    info.infoTitle = QStringLiteral("Grüße aus Köln");
    info.infoArtist = QStringLiteral("The Artist");
    info.infoAlbum = QStringLiteral("Album Name");
    info.infoGenreS = QStringLiteral("Rock");
    info.SetYear(1999);
    info.SetTrack(7);
}

void ExpectFilled(const QString &path) {
    AudioInformation2 reader;
    reader.ReadFrom(path);
    EXPECT_EQ(reader.infoTitle, QStringLiteral("Grüße aus Köln"));
    EXPECT_EQ(reader.infoArtist, QStringLiteral("The Artist"));
    EXPECT_EQ(reader.infoAlbum, QStringLiteral("Album Name"));
    EXPECT_EQ(reader.infoGenreS, QStringLiteral("Rock"));
    EXPECT_EQ(reader.GetYear(), 1999);
    EXPECT_EQ(reader.GetTrack(), 7);

    TUNVIRA_REQUIRE_TOOL("ffprobe");
    const auto tags = ProbeTags(path);
    EXPECT_EQ(tags.value("title"), QStringLiteral("Grüße aus Köln")) << path.toStdString();
    EXPECT_EQ(tags.value("artist"), QStringLiteral("The Artist"));
    EXPECT_EQ(tags.value("album"), QStringLiteral("Album Name"));
    EXPECT_EQ(tags.value("genre"), QStringLiteral("Rock"));
}

enum class Shape { OurWriter, Bare, InfoAfterData, AlreadyTagged };

struct WavCase {
    const char *name;
    Shape shape;
};

class WavTagging : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavTagging, TagsReadBackEverywhereAndAudioStays) {
    QTemporaryDir dir;
    const QString path = dir.filePath("t.wav");
    const QByteArray pcm = ToneFixture::RenderTone(44100, 2, 22050);
    switch (GetParam().shape) {
    case Shape::OurWriter: { // carries the encoder's INFO list in front of the audio
        AudioFile2 w;
        w.SetInputFormat(44100, 2);
        w.CreateForWriting(path, 0);
        ASSERT_EQ(w.GetErrorState(), 0) << w.ErrorText().toStdString();
        w.WriteData(pcm);
        w.Close();
        break;
    }
    case Shape::Bare:
        ASSERT_TRUE(ToneFixture::WriteWav(path, 44100, 2, pcm));
        break;
    case Shape::InfoAfterData: {
        ASSERT_TRUE(ToneFixture::WriteWav(path, 44100, 2, pcm));
        QByteArray file = ReadAll(path);
        file.append(Chunk("LIST", "INFO" + Chunk("INAM", QByteArray("Old", 4)) + Chunk("ISFT", QByteArray("Mine", 5))));
        qToLittleEndian(quint32(file.size() - 8), file.data() + 4);
        ASSERT_TRUE(WriteAll(path, file));
        break;
    }
    case Shape::AlreadyTagged: {
        ASSERT_TRUE(ToneFixture::WriteWav(path, 44100, 2, pcm));
        AudioInformation2 old;
        old.infoTitle = QStringLiteral("Old");
        old.infoComposer = QStringLiteral("Someone");
        old.WriteTo(path);
        break;
    }
    }
    const QByteArray audioBefore = Chunks(ReadAll(path)).value("data");
    ASSERT_FALSE(audioBefore.isEmpty());

    // Plain ASCII texts go into the INFO list too; fields we do not write are kept.
    AudioInformation2 writer;
    Fill(writer);
    writer.infoTitle = QStringLiteral("Plain Title");
    writer.WriteTo(path);
    {
        TagLib::RIFF::WAV::File f(QFile::encodeName(path).constData(), false);
        ASSERT_TRUE(f.isValid());
        ASSERT_TRUE(f.hasInfoTag());
        EXPECT_EQ(f.InfoTag()->title(), TagLib::String("Plain Title"));
        EXPECT_EQ(f.InfoTag()->artist(), TagLib::String("The Artist"));
        EXPECT_EQ(f.InfoTag()->track(), 7u);
        if (GetParam().shape == Shape::OurWriter) {
            EXPECT_FALSE(f.InfoTag()->fieldText("ISFT").isEmpty());
        }
        if (GetParam().shape == Shape::InfoAfterData) {
            EXPECT_EQ(f.InfoTag()->fieldText("ISFT"), TagLib::String("Mine"));
        }
    }

    // INFO texts have no character set (Windows readers take the system's code page, FFmpeg
    // UTF-8, and FFmpeg then ignores the ID3 chunk): a title beyond ASCII leaves the list out,
    // and every reader shows the ID3 chunk's.
    Fill(writer);
    writer.WriteTo(path);
    const auto chunks = Chunks(ReadAll(path));
    ASSERT_FALSE(chunks.isEmpty()) << "chunk sizes no longer add up";
    EXPECT_EQ(chunks.value("data"), audioBefore);
    EXPECT_FALSE(chunks.contains("LIST"));
    ExpectFilled(path);

    TagLib::RIFF::WAV::File f(QFile::encodeName(path).constData(), false);
    ASSERT_TRUE(f.isValid());
    ASSERT_TRUE(f.hasID3v2Tag());
    EXPECT_FALSE(f.hasInfoTag());
    EXPECT_EQ(f.ID3v2Tag()->title(), TagLib::String("Grüße aus Köln", TagLib::String::UTF8));
    EXPECT_EQ(f.ID3v2Tag()->year(), 1999u);
}

const WavCase kWavCases[] = {
    {"OurWriter", Shape::OurWriter},
    {"Bare", Shape::Bare},
    {"InfoAfterData", Shape::InfoAfterData},
    {"AlreadyTagged", Shape::AlreadyTagged},
};
INSTANTIATE_TEST_SUITE_P(AudioInformation2, WavTagging, ::testing::ValuesIn(kWavCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Mp3Tagging, UntaggedFileGetsTheTagInFrontOfItsUnchangedAudio) {
    QTemporaryDir dir;
    const QString path = dir.filePath("t.mp3");
    {
        AudioFile2 w;
        w.SetInputFormat(44100, 2);
        w.CreateForWriting(path, 0);
        ASSERT_EQ(w.GetErrorState(), 0) << w.ErrorText().toStdString();
        // More than one 1 MB block of audio, so the move crosses a block boundary.
        for (int i = 0; i < 80; ++i)
            w.WriteData(ToneFixture::RenderTone(44100, 2, 44100));
        w.Close();
    }
    const QByteArray before = ReadAll(path);
    ASSERT_GT(before.size(), 1 << 20);
    ASSERT_FALSE(before.startsWith("ID3"));

    AudioInformation2 writer;
    Fill(writer);
    writer.WriteTo(path);

    const QByteArray after = ReadAll(path);
    ASSERT_TRUE(after.startsWith("ID3"));
    EXPECT_TRUE(after.endsWith(before)) << "the audio moved or changed";
    ExpectFilled(path);
    TagLib::MPEG::File f(QFile::encodeName(path).constData(), false);
    ASSERT_TRUE(f.isValid());
    ASSERT_TRUE(f.hasID3v2Tag());
    EXPECT_FALSE(f.hasID3v1Tag());
    EXPECT_EQ(f.ID3v2Tag()->header()->majorVersion(), 3u);
    EXPECT_EQ(f.ID3v2Tag()->artist(), TagLib::String("The Artist"));
    EXPECT_EQ(qint64(f.ID3v2Tag()->header()->completeTagSize()) + before.size(), after.size());
}

} // namespace

// A tag edit that runs out of disk leaves the file byte for byte as it was, whichever way the
// tag goes in, and leaves no copy behind.
TEST(TagWriting, AFullDiskLeavesTheFileAsItWas) {
    SmallDisk disk(8);
    const QString untaggedMp3 = disk.FilePath("fresh.mp3"), taggedMp3 = disk.FilePath("tagged.mp3"),
                  wav = disk.FilePath("tone.wav"), ogg = disk.FilePath("tone.ogg");
    for (const QString &path : {untaggedMp3, taggedMp3, wav, ogg})
        ASSERT_TRUE(ToneFixture::MakeTone(path, 44100, 2, 1.0)) << path.toStdString();
    {
        AudioInformation2 info;
        info.infoTitle = "Before";
        info.WriteTo(taggedMp3);
    }
    std::map<QString, QByteArray> before;
    for (const QString &path : {untaggedMp3, taggedMp3, wav, ogg})
        before[path] = ReadAll(path);
    disk.Fill();
    for (const auto &[path, bytes] : before) {
        AudioInformation2 info;
        info.infoTitle = QString(3000, 'T'); // larger than any padding TagLib left
        info.infoComments = QString(3000, 'C');
        try {
            info.WriteTo(path);
            ADD_FAILURE() << "tagging on a full disk succeeded: " << path.toStdString();
        } catch (const TunviraError &e) {
            EXPECT_TRUE(e.Message().contains(QFileInfo(path).fileName())) << e.Message().toStdString();
        }
        EXPECT_EQ(ReadAll(path), bytes) << path.toStdString();
    }
    disk.Free();
    EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
}
