// Round trips through AudioFile2: a generated tone is written in every format with a spread of
// settings, read back by our reader and by ffprobe, and compared in rate, channels and length.
#include "core/TunviraError.h"
#include "engines/suite/AudioFile2.h"
#include "engines/suite/AudioFile2LameEnc.h"
#include "support/ToneFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

constexpr int kInRate = 44100, kInChannels = 2;
constexpr double kSeconds = 1.0;

// Writes the tone through `file` in blocks of 0.1 s, the way the converter and recorder do.
void WriteTone(AudioFile2 &file, const QString &path, int rate = kInRate, int channels = kInChannels,
               double seconds = kSeconds) {
    file.SetInputFormat(rate, channels);
    file.CreateForWriting(path, 0);
    ASSERT_EQ(file.GetErrorState(), 0) << file.ErrorText().toStdString();
    const QByteArray pcm = ToneFixture::RenderTone(rate, channels, qint64(rate * seconds));
    const int block = rate / 10 * channels * 2;
    for (qsizetype at = 0; at < pcm.size(); at += block)
        file.WriteData(pcm.mid(at, block));
    file.Close();
}

// Reads a file to its end; returns frames read.
qint64 ReadAll(AudioFile2 &file) {
    qint64 frames = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        const AudioBlock b = file.ReadData(file.GetSampleRate());
        if (b.isEmpty())
            break;
        EXPECT_EQ(b.size() % file.GetUnitSize(), 0);
        frames += b.size() / file.GetUnitSize();
    }
    return frames;
}

struct WriteCase {
    const char *name;
    const char *ext;
    std::function<void(AudioFile2 &, AudioFile2LameEnc &)> configure;
    int rate, channels;
};

class RoundTrip : public ::testing::TestWithParam<WriteCase> {};

TEST_P(RoundTrip, WrittenFileReadsBackWithItsFormatAndLength) {
    const WriteCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone.") + c.ext);
    AudioFile2 writer;
    AudioFile2LameEnc lame;
    c.configure(writer, lame);
    writer.SetMp3Encoder(&lame);
    WriteTone(writer, path);

    AudioFile2 reader;
    reader.OpenForReading(path, 0, 1);
    ASSERT_EQ(reader.GetErrorState(), 0) << reader.ErrorText().toStdString();
    EXPECT_EQ(reader.GetSampleRate(), c.rate);
    EXPECT_EQ(reader.GetChannels(), c.channels);
    EXPECT_EQ(reader.GetUnitSize(), 2 * c.channels);
    // Within one block of 200 ms (the recorder's): encoder delay and padding that a file
    // cannot declare (LAME has no room for its header in 16 kbit/s frames) stay inside it.
    const qint64 expected = qint64(c.rate * kSeconds);
    const qint64 block = c.rate / 5;
    EXPECT_NEAR(double(reader.GetLength()), double(expected), double(block));
    EXPECT_NEAR(double(ReadAll(reader)), double(expected), double(block));
    EXPECT_TRUE(reader.ReadData(1000).isEmpty());

    int rate = 0, channels = 0;
    double seconds = 0;
    QString log;
    ASSERT_TRUE(ToneFixture::Probe(path, &rate, &channels, &seconds, &log)) << log.toStdString();
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(channels, c.channels);
    EXPECT_NEAR(seconds, kSeconds, 0.2);
}

using A = AudioFile2;
using L = AudioFile2LameEnc;
const WriteCase kCases[] = {
    {"Mp3Defaults", "mp3", [](A &, L &) {}, 44100, 2},
    {"Mp3Cbr64Mono22k", "mp3",
     [](A &, L &l) { l.SetBitrate(64); l.SetChannels(1); l.SetSampleRate(22050); }, 22050, 1},
    {"Mp3VbrNewQ2", "mp3",
     [](A &, L &l) { l.SetVbrMode(2); l.SetVbrQuality(2); l.SetBitrate(32); l.SetVbrBitrate(320); }, 44100, 2},
    {"Mp3PresetPhone", "mp3", [](A &, L &l) { l.SetPreset(1); }, 8000, 1},
    {"Mp3AltPresetStandard", "mp3", [](A &, L &l) { l.SetAltPreset(2); }, 44100, 2},
    {"Mp3CommandLine", "mp3", [](A &, L &l) { l.SetCommandLine("-V 4 --vbr-new -q 7 -m j --resample 32 --lowpass 12"); }, 32000, 2},
    {"Mp3CommandLineAbrNoTag", "mp3", [](A &, L &l) { l.SetCommandLine("--abr 96 -t -p --nores"); }, 32000, 2}, // LAME's rate for 96k
    {"Wav8BitMono", "wav", [](A &a, L &) { a.SetWaveFormat(22050, 1, 8); }, 22050, 1},
    {"Wav16Bit", "wav", [](A &a, L &) { a.SetWaveFormat(44100, 2, 16); }, 44100, 2},
    {"Wav24Bit48k", "wav", [](A &a, L &) { a.SetWaveFormat(48000, 2, 24); }, 48000, 2},
    {"Wav32Bit48k", "wav", [](A &a, L &) { a.SetWaveFormat(48000, 2, 32); }, 48000, 2},
    {"Wav4BitAdpcm", "wav", [](A &a, L &) { a.SetWaveFormat(44100, 2, 4); }, 8000, 1},
    {"Wav6k", "wav", [](A &a, L &) { a.SetWaveFormat(6000, 1, 16); }, 6000, 1},
    {"WmaProfile1", "wma", [](A &a, L &) { a.SetWmaProfile(1); }, 48000, 2},
    {"WmaProfile10", "wma", [](A &a, L &) { a.SetWmaProfile(10); }, 44100, 2},
    {"WmaProfile38", "wma", [](A &a, L &) { a.SetWmaProfile(38); }, 8000, 1},
    {"OggNominal", "ogg", [](A &a, L &) { a.SetOggFormat(32000, 2, 128, 0, 0, -1); }, 32000, 2},
    {"OggManagedVbr", "ogg", [](A &a, L &) { a.SetOggFormat(44100, 2, 128, 7, 11, -1); }, 44100, 2},
    {"OggQualityMono", "ogg", [](A &a, L &) { a.SetOggFormat(22050, 1, 0, 0, 0, 300); }, 22050, 1},
};

INSTANTIATE_TEST_SUITE_P(AudioFile2, RoundTrip, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Every WMA profile must give a file that opens, in the profile's format. Our reader runs the
// same demuxer and decoder as ffprobe (three profiles also go through ffprobe above); one
// ffprobe start per profile would cost half a minute.
TEST(AudioFile2Wma, EveryProfileWritesAPlayableFile) {
    QTemporaryDir dir;
    for (int profile = 1; profile <= 47; ++profile) {
        SCOPED_TRACE(profile);
        const QString path = dir.filePath(QStringLiteral("p%1.wma").arg(profile));
        AudioFile2 writer;
        writer.SetWmaProfile(profile);
        WriteTone(writer, path, kInRate, kInChannels, 0.3);
        AudioFile2 reader;
        reader.OpenForReading(path, 0, 1);
        ASSERT_EQ(reader.GetErrorState(), 0) << reader.ErrorText().toStdString();
        const int rate = reader.GetSampleRate();
        EXPECT_TRUE(rate == 8000 || rate == 11025 || rate == 16000 || rate == 22050 ||
                    rate == 32000 || rate == 44100 || rate == 48000) << rate;
        EXPECT_NEAR(double(ReadAll(reader)), rate * 0.3, rate / 5.0);
    }
}

} // namespace
