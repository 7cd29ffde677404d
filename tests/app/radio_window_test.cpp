// The radio view as the user meets it in the main window: the skin's own buttons, the audio
// the device plays, and the list as it is drawn under the dark look.
#include "AppInstallation.h"
#include "app/Tfm_main.h"
#include "engines/mixer/DeviceMixer.h"
#include "engines/skin/Skin.h"
#include "radio/RadioPane.h"
#include "support/Contrast.h"
#include "support/IcyServer.h"
#include "support/RequireTool.h"

#include <QApplication>
#include <QHoverEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// The loudest sample the device plays, watched through a mixer tap.
class Loudness {
public:
    Loudness() {
        m_tap = DeviceMixer::Instance().AddTap([this](const float *frames, int count) {
            float peak = 0;
            for (int i = 0; i < count * DeviceMixer::kChannels; ++i)
                peak = std::max(peak, std::fabs(frames[i]));
            float seen = m_peak.load(std::memory_order_relaxed);
            while (peak > seen && !m_peak.compare_exchange_weak(seen, peak, std::memory_order_relaxed)) {
            }
        });
    }
    ~Loudness() { DeviceMixer::Instance().RemoveTap(m_tap); }

    // The loudest sample of the next `ms` of audio the device plays.
    float Over(int ms) {
        DeviceMixer &mixer = DeviceMixer::Instance();
        const qint64 until = mixer.FramesPlayed() + qint64(ms) * mixer.SampleRate() / 1000;
        m_peak.store(0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return mixer.FramesPlayed() >= until; }, ms + 5000));
        return m_peak.load();
    }

private:
    int m_tap = -1;
    std::atomic<float> m_peak{0};
};

void PressSkinButton(Tfm_main *w, const char *name) {
    SkinObject *button = w->Skin()->GetWindowSkin(w)->Object(name);
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, button->Rect().center());
}

} // namespace

// After Audition the big Play/Pause button pauses and resumes that station: the device falls
// silent and plays again, and the button shows what the next press does.
TEST(RadioWindow, ThePlayButtonPausesAndResumesTheAuditionedStation) {
    TUNVIRA_REQUIRE_TOOL("ffmpeg");
    IcyServer::Config config;
    config.headerLines = {"icy-name:Tone FM", "icy-genre:Test", "content-type:audio/mpeg"};
    config.audio = IcyServer::MakeAudio("mp3", 3.0);
    ASSERT_FALSE(config.audio.isEmpty()) << "ffmpeg could not make the stream's audio";
    config.bytesPerSecond = 32000; // twice real time: the player's buffer fills, then keeps up
    IcyServer server(config);

    Installation inst;
    auto w = inst.Start();
    ASSERT_EQ(w->State().CurrentView, View::Radio);
    RadioPane *radio = w->Radio();
    PressSkinButton(w.get(), "add");
    ASSERT_TRUE(radio->panel_radio->isVisible());
    radio->url->setText(QString::fromLatin1(server.Url()));
    QTest::mouseClick(radio->btn_audition, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w->State().StationPlaying && !radio->Player().Connecting() && radio->ename->text() == "Tone FM"; },
        15000));

    Loudness loudness;
    SkinObject *play = w->Skin()->GetWindowSkin(w.get())->Object("btnplay");
    EXPECT_GT(loudness.Over(500), 0.05f);
    EXPECT_TRUE(play->IsAlternate()); // offers pause

    PressSkinButton(w.get(), "btnplay");
    EXPECT_TRUE(w->State().StationPaused);
    EXPECT_FALSE(w->State().PlayerActive);
    EXPECT_FALSE(play->IsAlternate()); // offers play
    loudness.Over(200); // what the device held already
    EXPECT_EQ(loudness.Over(700), 0.0f);

    PressSkinButton(w.get(), "btnplay");
    EXPECT_FALSE(w->State().StationPaused);
    EXPECT_TRUE(w->State().StationPlaying);
    EXPECT_TRUE(play->IsAlternate());
    EXPECT_GT(loudness.Over(700), 0.05f);
    EXPECT_EQ(server.Accepted(), 1); // resumed, not connected again
}

// While a station plays the list's rows are light; the row under the mouse stays readable,
// measured from the pixels, on the sky-blue playing row and on a white one.
TEST(RadioWindow, TheRowUnderTheMouseIsReadableWhileAStationPlays) {
    Installation inst;
    auto w = inst.Start();
    QTreeWidget *list = w->Radio()->LV;
    ASSERT_GE(list->topLevelItemCount(), 3) << "the shipped stations";
    list->setCurrentItem(list->topLevelItem(1));
    w->Radio()->LVMouseDown(Qt::RightButton);
    w->State().StationPlaying = true; // the list is drawn as for a playing station
    list->clearSelection();           // the selection has colours of its own
    for (int row : {1, 2}) {
        SCOPED_TRACE(row);
        const QRect area = list->visualItemRect(list->topLevelItem(row));
        const QPointF at = area.center();
        QHoverEvent hover(QEvent::HoverMove, at, list->viewport()->mapToGlobal(at), QPointF(-1, -1));
        QApplication::sendEvent(list->viewport(), &hover);
        const QImage shot = list->viewport()->grab().toImage();
        EXPECT_GE(Contrast::OfArea(shot, area), 4.5);
    }
    w->State().StationPlaying = false;
}
