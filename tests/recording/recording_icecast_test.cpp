// Recording a real stream: an icecast2 server on 127.0.0.1 (fed a 440 Hz tone by ffmpeg) played
// by the stream player, recorded through the loopback line.
#include "recording_fixture.h"

#include "engines/suite/AudioInformation2.h"
#include "radio/RadioPane.h"
#include "recording/RecordingPane.h"
#include "settings/Tfm_setting.h"

#include "support/IcecastServer.h"
#include "support/ToneFixture.h"
#include "support/RequireTool.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// The numbers are the values Store writes under "out_formt", so they have to match the format
// setting the window reads at start.
constexpr int kMp3 = 0, kWav = 1;
constexpr int kFromStationName = 0;

// Each test gets its own server, installation and window. SetUp only brings the stream up. The
// test body calls Open, because the format has to be stored before the window exists.
class RecordingIcecastTest : public ::testing::Test {
protected:
    void SetUp() override {
        TUNVIRA_REQUIRE_TOOL("icecast2");
        TUNVIRA_REQUIRE_TOOL("ffmpeg");
        QString error;
        ASSERT_TRUE(server.Start({"Icecast FM", "Test Jazz", "http://icecast.test/"}, &error)) << error.toStdString();
    }

    // Stores the settings, starts the window, swaps the pane's callbacks and then tunes in, in
    // that order, because the window reads the stored settings as it starts. On return a station
    // is playing.
    void Open(int format) {
        inst.Store(format, kFromStationName);
        w = inst.Start();
        ASSERT_TRUE(w->State().Started);
        pane = w->Recorder();
        pane->OpenFolder = [](const QString &) {};
        // Messages are collected instead of shown, so a test can assert at its end that the
        // recorder had nothing to report.
        pane->Notice = [this](const QString &text) { notices << text; };
        RadioPane *radio = w->Radio();
        // Answers the player's connection check with true, so the result does not depend on the
        // machine's network; the server is on the loopback address.
        radio->Player().CheckConnection = [] { return true; };
        // The mount appears once ffmpeg has connected; until then a connect fails.
        for (int i = 0; i < 20 && !w->State().StationPlaying; ++i) {
            radio->url->setText(server.StreamUrl().toString());
            radio->Audition();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !radio->Player().Connecting(); }, 20000));
            if (!w->State().StationPlaying)
                QTest::qWait(250);
        }
        ASSERT_TRUE(w->State().StationPlaying) << radio->Lstatus->text().toStdString();
    }

    // Sets the song on the server and returns once the status label shows exactly that text. A
    // recording started afterwards is therefore named by this title and not by the one before it.
    void Title(const QString &song) {
        ASSERT_TRUE(server.SetSong(song));
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->Radio()->Lstatus->text() == song; }, 20000))
            << w->Radio()->Lstatus->text().toStdString();
    }

    // Waits until `ms` more of audio went through the mixer.
    void Listen(int ms) {
        // Counts frames played instead of wall time, so a slow machine still records enough audio.
        // At 44100 Hz, 2500 ms means waiting for 110250 more frames.
        const qint64 until = DeviceMixer::Instance().FramesPlayed() + qint64(ms) * DeviceMixer::Instance().SampleRate() / 1000;
        ASSERT_TRUE(QTest::qWaitFor([&] { return DeviceMixer::Instance().FramesPlayed() >= until; }, 30000));
    }

    // The tests read the genre from column 1 and the full path from column 3 of these rows.
    QTreeWidget *List() const { return w->Radio()->LV_R; }

    // Members are destroyed in reverse order: the window goes first, then the installation whose
    // folders it uses, and the server last.
    IcecastServer server;
    RecordingInstallation inst;
    std::unique_ptr<Tfm_main> w;
    RecordingPane *pane = nullptr;
    QStringList notices;
};

// The stream's tone as a direct decode of the same address (the ffmpeg tool) hears it.
double StreamFrequency(const QUrl &url, const QString &scratch) {
    // The stream has no end of its own, so "-t 2" limits the decode to two seconds. A failed
    // ffmpeg run gives 0, which the caller must check before comparing.
    QString log;
    if (!ToneFixture::EncodeWithFfmpeg(url.toString(), scratch, {"-t", "2"}, &log))
        return 0;
    int rate = 0;
    const auto samples = RecordingCheck::Decode(scratch, &rate);
    return RecordingCheck::Frequency(samples, rate);
}

void ExpectTags(const QString &path, const QString &title, const QString &genre) {
    AudioInformation2 tags;
    tags.ReadFrom(path);
    EXPECT_EQ(tags.infoTitle, title) << path.toStdString();
    EXPECT_EQ(tags.infoGenreS, genre) << path.toStdString();
}

// How far the samples after `at` leave the sine fitted to the samples before it, relative to
// the sine's amplitude: about 0 when the audio goes on without a gap or a repeat.
double Discontinuity(const QVector<qint16> &x, qsizetype at, double frequency, int rate) {
    // 441 samples are 10 ms at 44100 Hz, about 4.4 periods of a 440 Hz tone. With fewer samples
    // than that on either side the result is 1, which a caller reads as a complete break.
    const int n = 441;
    if (at < n || at + n > x.size())
        return 1;
    const double w = 2 * M_PI * frequency / rate;
    // These sums form the normal equations of a least-squares fit of a*sin + b*cos to the samples
    // before `at`; the determinant below solves them for a and b.
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (qsizetype i = at - n; i < at; ++i) {
        const double s = std::sin(w * double(i)), c = std::cos(w * double(i));
        ss += s * s, sc += s * c, cc += c * c, ys += x[i] * s, yc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    const double amplitude = std::hypot(a, b);
    double error = 0;
    // The index runs on from the fitted part, so the sine is extended with its phase kept. One
    // lost sample at 440 Hz and 44100 Hz shifts the phase by 0.063 rad, an RMS error of 0.063 /
    // sqrt(2), or about 0.044 of the amplitude.
    for (qsizetype i = at; i < at + n; ++i) {
        const double d = x[i] - (a * std::sin(w * double(i)) + b * std::cos(w * double(i)));
        error += d * d;
    }
    // Silence before the join has no amplitude to compare with and counts as a break.
    return amplitude > 0 ? std::sqrt(error / n) / amplitude : 1;
}

} // namespace

TEST_F(RecordingIcecastTest, RecordsTheStreamByButtonAndBySchedule) {
    Open(kMp3);
    Title("Artist - First");
    w->SkinClickName("btnrec");
    ASSERT_TRUE(w->State().Recording);
    Listen(2500);
    w->SkinClickName("btnstop");
    EXPECT_FALSE(w->State().Recording);
    EXPECT_TRUE(w->State().StationPlaying); // the stop ended the recording, not the stream
    const QString first = inst.OutputFolder() + "Artist - First.mp3";
    ASSERT_EQ(List()->topLevelItemCount(), 1);
    EXPECT_EQ(List()->topLevelItem(0)->text(3), first);
    EXPECT_EQ(List()->topLevelItem(0)->text(1), "Test Jazz");
    int rate = 0, channels = 0;
    double seconds = 0;
    QString log;
    ASSERT_TRUE(ToneFixture::Probe(first, &rate, &channels, &seconds, &log)) << log.toStdString();
    // Half a second less than was listened to, which leaves room for audio lost at the start and
    // the stop.
    EXPECT_GE(seconds, 2.0);
    ExpectTags(first, "Artist - First", "Test Jazz");
    int decodedRate = 0;
    const auto firstSamples = RecordingCheck::Decode(first, &decodedRate);
    // The peak serves only the failure message below, where it tells a silent recording from one
    // with the wrong tone.
    int peak = 0;
    for (qint16 v : firstSamples)
        peak = std::max(peak, std::abs(int(v)));
    const double recorded = RecordingCheck::Frequency(firstSamples, decodedRate);
    const double direct = StreamFrequency(server.StreamUrl(), inst.OutputFolder() + "direct.wav");
    // Zero means the reference decode failed, and comparing against it would say nothing about the
    // recording.
    ASSERT_GT(direct, 0);
    EXPECT_NEAR(recorded, direct, 3.0) << firstSamples.size() << " samples, peak " << peak;

    // A schedule window on the injected clock: its begin starts a recording, its end stops it.
    QDateTime now(QDate(2026, 6, 1), QTime(21, 59, 59));
    // The lambda holds `now` by reference, so each change to the variable below moves the pane's
    // clock.
    pane->Now = [&now] { return now; };
    Tfm_setting *o = w->Options();
    o->rb_sched_everyday->click();
    o->cb_rec1->setChecked(true);
    o->Begintime1->setTime(QTime(22, 0, 0));
    o->endtime1->setTime(QTime(22, 0, 3));
    Title("Artist - Second");
    // Still 21:59:59, one second before the window opens; the next tick, at exactly 22:00:00, has
    // to start the recording.
    pane->Timer1Tick();
    EXPECT_FALSE(w->State().Recording);
    now = now.addSecs(1);
    pane->Timer1Tick();
    ASSERT_TRUE(w->State().Recording);
    Listen(2000);
    // Moves the clock to 22:00:03, the end time itself. The clock is independent of the two
    // seconds of real audio just recorded.
    now = now.addSecs(3);
    pane->Timer1Tick();
    EXPECT_FALSE(w->State().Recording);
    const QString second = inst.OutputFolder() + "Artist - Second.mp3";
    ASSERT_EQ(List()->topLevelItemCount(), 2);
    EXPECT_EQ(List()->topLevelItem(1)->text(3), second);
    ASSERT_TRUE(ToneFixture::Probe(second, &rate, &channels, &seconds, &log)) << log.toStdString();
    ExpectTags(second, "Artist - Second", "Test Jazz");
    EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
}

// Records in WAV because its samples are kept exactly, while MP3 coding would alter the signal
// around each join.
TEST_F(RecordingIcecastTest, SplitsAtEachNewTitleWithoutGaps) {
    Open(kWav);
    w->Options()->ck_split->setChecked(true);
    const QStringList titles = {"Split One", "Split Two", "Split Three", "Split Four"};
    Title(titles[0]);
    w->SkinClickName("btnrec");
    for (int k = 1; k < titles.size(); ++k) {
        Listen(1500);
        Title(titles[k]);
        // A finished part is listed when the next title arrives, so after title k there are k rows
        // and the recording goes on in a new file. The stop below adds the fourth.
        ASSERT_TRUE(QTest::qWaitFor([&] { return List()->topLevelItemCount() == k; }, 10000));
        EXPECT_TRUE(w->State().Recording);
    }
    Listen(1500);
    w->SkinClickName("btnstop");
    ASSERT_EQ(List()->topLevelItemCount(), titles.size());

    QVector<qint16> all;
    QList<qsizetype> joins;
    int rate = 0;
    for (int k = 0; k < titles.size(); ++k) {
        const QString path = List()->topLevelItem(k)->text(3);
        EXPECT_EQ(path, inst.OutputFolder() + titles[k] + ".wav");
        ExpectTags(path, titles[k], "Test Jazz");
        EXPECT_TRUE(RecordingCheck::WavHeaderComplete(path));
        const auto samples = RecordingCheck::Decode(path, &rate);
        EXPECT_GT(samples.size(), rate / 2) << path.toStdString();
        // Remembers where each later file begins in the joined samples; four files give three
        // joins.
        if (k > 0)
            joins << all.size();
        all += samples;
    }
    const double frequency = RecordingCheck::Frequency(all, rate);
    EXPECT_NEAR(frequency, 440.0, 3.0);
    // Every join continues the tone as the middle of a file does; one sample lost or repeated
    // would leave the fitted sine by about 0.04.
    const double inside = Discontinuity(all, all.size() / 2, frequency, rate);
    // The limit is ten times the error measured in the middle, but at least 0.01. An inside error
    // of 0.0005 leaves the limit at 0.01, and 0.002 raises it to 0.02, still below the 0.04 of a
    // single missing sample.
    for (qsizetype at : joins)
        EXPECT_LT(Discontinuity(all, at, frequency, rate), std::max(0.01, 10 * inside)) << "join at " << at;
}
