// "Split at each new title" against content: a stream whose tone changes exactly where its
// title changes, sent in one burst as stations do, so that seconds of audio wait in the player
// when each title is read. Every split file must hold its own title's tone from end to end.
#include "recording_fixture.h"

#include "radio/RadioPane.h"
#include "recording/RecordingPane.h"
#include "settings/Tfm_setting.h"

#include "support/IcyServer.h"
#include "support/RequireTool.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

namespace {

constexpr int kWav = 1;
constexpr int kFromStationName = 0;
constexpr int kRate = 44100;
constexpr int kFrameSamples = 1152; // one MPEG-1 Layer III frame
constexpr int kBlock = kRate / 5;   // the recorder's 200 ms block
constexpr qint64 kMetaint = 256;    // below a frame's length, so a block falls before each frame

struct Segment {
    QByteArray title;
    double frequency;
    int frames; // MP3 frames of it
};

// 16-bit stereo WAV of the segments' tones back to back, each switching at its first sample.
QByteArray ToneWav(const QList<Segment> &segments) {
    QByteArray pcm;
    for (const Segment &s : segments) {
        const int n = s.frames * kFrameSamples;
        for (int i = 0; i < n; ++i) {
            const qint16 v = qint16(12000 * std::sin(2 * M_PI * s.frequency * i / kRate));
            uchar b[2];
            qToLittleEndian(v, b);
            pcm.append(reinterpret_cast<const char *>(b), 2).append(reinterpret_cast<const char *>(b), 2);
        }
    }
    QByteArray wav("RIFF");
    auto u32 = [&wav](quint32 v) {
        uchar b[4];
        qToLittleEndian(v, b);
        wav.append(reinterpret_cast<const char *>(b), 4);
    };
    auto u16 = [&wav](quint16 v) {
        uchar b[2];
        qToLittleEndian(v, b);
        wav.append(reinterpret_cast<const char *>(b), 2);
    };
    u32(quint32(36 + pcm.size()));
    wav += "WAVEfmt ";
    u32(16), u16(1), u16(2), u32(kRate), u32(kRate * 4), u16(4), u16(16);
    wav += "data";
    u32(quint32(pcm.size()));
    return wav + pcm;
}

// Byte offsets of the MPEG-1 Layer III frames in `mp3` (no tags), in order.
QList<qint64> FrameOffsets(const QByteArray &mp3) {
    static const int kBitrates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kRates[] = {44100, 48000, 32000, 0};
    QList<qint64> offsets;
    for (qint64 at = 0; at + 4 <= mp3.size();) {
        const auto *h = reinterpret_cast<const uchar *>(mp3.constData() + at);
        const int bitrate = kBitrates[h[2] >> 4] * 1000, rate = kRates[(h[2] >> 2) & 3];
        if (h[0] != 0xff || (h[1] & 0xfe) != 0xfa || bitrate == 0 || rate == 0)
            break;
        offsets << at;
        at += 144 * bitrate / rate + ((h[2] >> 1) & 1);
    }
    return offsets;
}

// The tone of each 100 ms window of `samples`, by zero crossings.
QList<double> WindowTones(const QVector<qint16> &samples) {
    QList<double> tones;
    for (qsizetype at = 0; at + kRate / 10 <= samples.size(); at += kRate / 10)
        tones << RecordingCheck::Frequency(samples.mid(at, kRate / 10), kRate);
    return tones;
}

class RecordingSplitTest : public ::testing::Test {
protected:
    void SetUp() override { TUNVIRA_REQUIRE_TOOL("ffmpeg"); }

    // The segments as a 128 kbit/s MP3 with a title placed before the frame where the decoded
    // tone changes (the encoder's delay moves the change by just under a frame), so the stream
    // names each tone from its first sample, as a careful station does.
    QByteArray Stream(const QList<Segment> &segments, QList<QPair<qint64, QByteArray>> *titles) {
        QTemporaryDir dir;
        QFile wav(dir.filePath("tones.wav"));
        if (!wav.open(QIODevice::WriteOnly) || wav.write(ToneWav(segments)) < 0)
            return {};
        wav.close();
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-i", wav.fileName(), "-c:a", "libmp3lame", "-b:a", "128k",
                                "-id3v2_version", "0", "-write_xing", "0", dir.filePath("tones.mp3")});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            return {};
        QFile mp3(dir.filePath("tones.mp3"));
        if (!mp3.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = mp3.readAll();
        const QList<qint64> frames = FrameOffsets(bytes);
        int frame = 0;
        for (int k = 0; k < segments.size(); ++k) {
            const int at = k == 0 ? 0 : frame + 1;
            if (at >= frames.size())
                return {};
            *titles << qMakePair(frames[at] / kMetaint * kMetaint, "StreamTitle='" + segments[k].title + "';");
            frame += segments[k].frames;
        }
        return bytes;
    }
};

TEST_F(RecordingSplitTest, EachFileHoldsItsOwnTitlesToneFromFirstToLastBlock) {
    // About 3 s each; the last one only runs until the recording is stopped.
    const QList<Segment> segments = {{"Tone A", 440, 115}, {"Tone B", 660, 115}, {"Tone C", 880, 115},
                                     {"Tone D", 550, 115}, {"Tone E", 990, 115}};
    IcyServer::Config config;
    config.statusLine = "ICY 200 OK";
    config.headerLines = {"content-type:audio/mpeg", "icy-name:Split FM", "icy-genre:Tones",
                          "icy-metaint:" + QByteArray::number(kMetaint)};
    config.metaint = kMetaint;
    config.audio = Stream(segments, &config.titlesAt);
    ASSERT_FALSE(config.audio.isEmpty());
    config.loop = false; // all at once: the player holds seconds of audio when a title is read
    IcyServer server(config);

    RecordingInstallation inst;
    inst.Store(kWav, kFromStationName);
    std::unique_ptr<Tfm_main> w = inst.Start();
    ASSERT_TRUE(w->State().Started);
    RecordingPane *pane = w->Recorder();
    QStringList notices;
    pane->OpenFolder = [](const QString &) {};
    pane->Notice = [&notices](const QString &text) { notices << text; };
    w->Options()->ck_split->setChecked(true);
    RadioPane *radio = w->Radio();
    radio->Player().CheckConnection = [] { return true; };
    radio->url->setText(QString::fromLatin1(server.Url()));
    radio->Audition();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->State().StationPlaying && radio->Lstatus->text() == "Tone A"; }, 20000))
        << radio->Lstatus->text().toStdString();
    w->SkinClickName("btnrec");
    ASSERT_TRUE(w->State().Recording);
    QTreeWidget *list = radio->LV_R;
    // The title shown changes with the tone heard, not seconds before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 1; }, 20000));
    EXPECT_EQ(radio->Lstatus->text(), "Tone B");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 4; }, 30000));
    QTest::qWait(1000);
    w->SkinClickName("btnstop");
    EXPECT_FALSE(w->State().Recording);
    ASSERT_EQ(list->topLevelItemCount(), 5);
    EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();

    for (int k = 0; k < segments.size(); ++k) {
        const QString path = list->topLevelItem(k)->text(3);
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(path, inst.OutputFolder() + segments[k].title + ".wav");
        int rate = 0;
        const QVector<qint16> samples = RecordingCheck::Decode(path, &rate);
        ASSERT_EQ(rate, kRate);
        const QList<double> tones = WindowTones(samples);
        ASSERT_GE(tones.size(), 6);
        // One 200 ms block at each join may hold the neighbour's tone; nothing more.
        int wrong = 0;
        for (qsizetype i = 2; i + 2 < tones.size(); ++i)
            wrong += std::abs(tones[i] - segments[k].frequency) > 15;
        QStringList shown;
        for (double tone : tones)
            shown << QString::number(tone, 'f', 0);
        EXPECT_EQ(wrong, 0) << "100 ms windows: " << shown.join(' ').toStdString();
        // The files between the first and the last hold their whole segment.
        if (k > 0 && k + 1 < segments.size()) {
            EXPECT_NEAR(samples.size(), segments[k].frames * kFrameSamples, kBlock);
        }
    }
}

} // namespace
