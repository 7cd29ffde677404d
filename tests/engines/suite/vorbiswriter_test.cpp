// OGG files from AudioFile2's Vorbis writer: channels land where a decoder puts them back,
// the stream holds exactly the frames written, the encoder settings change what comes out,
// and a failing disk is reported.
#include "core/TunviraError.h"
#include "engines/suite/AudioFile2.h"
#include "support/ToneFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Writes `pcm` (interleaved s16 at rate/channels) through a fresh writer, in 0.1 s blocks.
void WriteOgg(const QString &path, int rate, int channels, const QByteArray &pcm,
              int outRate, int outChannels, int kbps, int minKbps, int maxKbps, int quality) {
    AudioFile2 w;
    w.SetOggFormat(outRate, outChannels, kbps, minKbps, maxKbps, quality);
    w.SetInputFormat(rate, channels);
    w.CreateForWriting(path);
    ASSERT_EQ(w.GetErrorState(), 0) << w.ErrorText().toStdString();
    const int block = rate / 10 * channels * 2;
    for (qsizetype at = 0; at < pcm.size(); at += block)
        w.WriteData(pcm.mid(at, block));
    w.Close();
}

// Decodes with the ffmpeg tool into interleaved s16 in the file's own channel layout.
QByteArray DecodeWithFfmpeg(const QString &path) {
    QProcess p;
    p.start("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

// Strength of one frequency in channel `channel` of interleaved s16.
double ToneLevel(const QByteArray &pcm, int channels, int channel, double frequency, int rate) {
    const qint64 frames = pcm.size() / 2 / channels;
    const auto *in = reinterpret_cast<const uchar *>(pcm.constData());
    double re = 0, im = 0;
    for (qint64 i = 0; i < frames; ++i) {
        const double v = qFromLittleEndian<qint16>(in + (i * channels + channel) * 2);
        re += v * std::cos(2 * M_PI * frequency * double(i) / rate);
        im += v * std::sin(2 * M_PI * frequency * double(i) / rate);
    }
    return std::hypot(re, im);
}

TEST(VorbisWriter, EveryChannelKeepsItsPlace) {
    ASSERT_TRUE(ToneFixture::ToolAvailable("ffmpeg"));
    QTemporaryDir dir;
    constexpr int kRate = 44100, kFrames = kRate / 2;
    // Channel c carries 50 + 20c Hz alone: low enough for the LFE channel of 5.1 and 7.1.
    auto frequency = [](int c) { return 50.0 + 20.0 * c; };
    for (int channels = 1; channels <= 8; ++channels) {
        SCOPED_TRACE(channels);
        QByteArray pcm(qsizetype(kFrames) * channels * 2, Qt::Uninitialized);
        auto *out = reinterpret_cast<uchar *>(pcm.data());
        for (int i = 0; i < kFrames; ++i)
            for (int c = 0; c < channels; ++c, out += 2)
                qToLittleEndian<qint16>(qint16(10000 * std::sin(2 * M_PI * frequency(c) * i / kRate)), out);
        const QString path = dir.filePath(QStringLiteral("c%1.ogg").arg(channels));
        WriteOgg(path, kRate, channels, pcm, kRate, channels, 0, 0, 0, 600);

        const QByteArray decoded = DecodeWithFfmpeg(path);
        ASSERT_GE(decoded.size(), qsizetype(kFrames) * channels); // most of it at least
        for (int c = 0; c < channels; ++c) {
            int loudest = 0;
            double best = -1;
            for (int k = 0; k < channels; ++k) {
                const double level = ToneLevel(decoded, channels, c, frequency(k), kRate);
                if (level > best) {
                    best = level;
                    loudest = k;
                }
            }
            EXPECT_EQ(loudest, c) << "channel " << c;
        }
    }
}

// The last page's granule position, or -1 when that page is not marked as the stream's end.
qint64 EndGranule(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = f.readAll();
    const qsizetype at = bytes.lastIndexOf("OggS");
    if (at < 0 || at + 14 > bytes.size() || !(bytes[at + 5] & 4))
        return -1;
    return qFromLittleEndian<qint64>(bytes.constData() + at + 6);
}

// Same rate in and out: the stream declares exactly the frames written, including a file
// closed right after it was created (a conversion stopped at once), and it opens.
TEST(VorbisWriter, StreamEndsOnTheLastFrameWritten) {
    QTemporaryDir dir;
    for (const int frames : {0, 1, 1000, 44100 + 7}) {
        SCOPED_TRACE(frames);
        const QString path = dir.filePath(QStringLiteral("n%1.ogg").arg(frames));
        WriteOgg(path, 44100, 2, ToneFixture::RenderTone(44100, 2, frames), 44100, 2, 0, 0, 0, 400);
        EXPECT_EQ(EndGranule(path), frames);
        QString log;
        EXPECT_TRUE(ToneFixture::Probe(path, nullptr, nullptr, nullptr, &log)) << log.toStdString();
    }
}

// Quality and bitrate settings reach the encoder: higher settings give larger files, and hard
// limits hold the average at the limit. The headers (a few kB, bigger at higher settings) are
// taken off by writing the same settings with no audio.
TEST(VorbisWriter, SettingsChangeTheBitrate) {
    QTemporaryDir dir;
    constexpr int kSeconds = 4;
    // A tone with noise on it, so the encoder has something to spend bits on.
    QByteArray pcm = ToneFixture::RenderTone(44100, 2, 44100 * kSeconds, 440.0, 0.3);
    quint32 seed = 1;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        seed = seed * 1664525u + 1013904223u;
        const qint16 v = qFromLittleEndian<qint16>(pcm.constData() + i);
        qToLittleEndian<qint16>(qint16(v + qint16(int(seed >> 20) - 2048)), pcm.data() + i);
    }
    auto kbitsPerSecond = [&](const char *name, int kbps, int minKbps, int maxKbps, int quality) {
        const QString path = dir.filePath(QString::fromLatin1(name) + ".ogg");
        WriteOgg(path, 44100, 2, pcm, 44100, 2, kbps, minKbps, maxKbps, quality);
        WriteOgg(path + "-empty.ogg", 44100, 2, {}, 44100, 2, kbps, minKbps, maxKbps, quality);
        return (QFileInfo(path).size() - QFileInfo(path + "-empty.ogg").size()) * 8.0 / 1000.0 / kSeconds;
    };
    const double q0 = kbitsPerSecond("q0", 0, 0, 0, 0);
    const double q500 = kbitsPerSecond("q500", 0, 0, 0, 500);
    const double q1000 = kbitsPerSecond("q1000", 0, 0, 0, 1000);
    EXPECT_LT(q0, q500);
    EXPECT_LT(q500, q1000);
    // Positions 5 and 13 of the bitrate list: 64 and 256 kbit/s.
    EXPECT_NEAR(kbitsPerSecond("cbr64", 64, 5, 5, -1), 64.0, 8.0);
    EXPECT_NEAR(kbitsPerSecond("cbr256", 256, 13, 13, -1), 256.0, 32.0);
    EXPECT_NEAR(kbitsPerSecond("abr160", 160, 0, 0, -1), 160.0, 40.0);
}

// A disk that fills up stops the writing with a message instead of a silently cut file.
TEST(VorbisWriter, FullDiskIsReported) {
    QTemporaryDir dir;
    const QString path = dir.filePath("full.ogg");
    ASSERT_TRUE(QFile::exists("/dev/full"));
    ASSERT_TRUE(QFile::link("/dev/full", path));
    AudioFile2 w;
    w.SetOggFormat(44100, 2, 0, 0, 0, 1000);
    w.SetInputFormat(44100, 2);
    w.CreateForWriting(path);
    bool reported = w.GetErrorState() != 0;
    const QByteArray second = ToneFixture::RenderTone(44100, 2, 44100);
    try {
        for (int i = 0; i < 30 && !reported; ++i)
            w.WriteData(second);
        w.Close();
    } catch (const TunviraError &) {
        reported = true;
        try {
            w.Close(); // the caller's clean-up after the error
        } catch (const TunviraError &) {
        }
    }
    EXPECT_TRUE(reported);
    EXPECT_FALSE(w.IsOpen());
}

} // namespace
