// The radio road once against a real icecast2 server on 127.0.0.1, fed by the ffmpeg tool.
#include "core/AppContext.h"
#include "engines/mixer/DeviceMixer.h"
#include "engines/output/Bass.h"
#include "radio/RadioPane.h"
#include "radio/Reminder.h"
#include "radio/StationFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "support/IcecastServer.h"
#include "support/RequireTool.h"

#include <gtest/gtest.h>

namespace {

// Owns the server and the output layer for one test; the pane and its data folder belong to the
// test body.
class RadioIcecastTest : public ::testing::Test {
protected:
    void SetUp() override {
        TUNVIRA_REQUIRE_TOOL("icecast2");
        TUNVIRA_REQUIRE_TOOL("ffmpeg");
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
        // Set only after BASS_Init succeeded. gtest runs TearDown even when SetUp stopped early,
        // and the flag keeps BASS_Free from being called for an output that never started.
        m_outputUp = true;
        QString error;
        ASSERT_TRUE(m_server.Start({"Icecast FM", "Test Jazz", "http://icecast.test/"}, &error))
            << error.toStdString();
    }
    void TearDown() override {
        m_server.Stop();
        if (m_outputUp)
            BASS_Free();
    }
    QUrl Url(const QString &path) const { return m_server.Url(path); }
    bool SetSong(const QString &song) { return m_server.SetSong(song); }

    IcecastServer m_server;
    bool m_outputUp = false;
};

} // namespace

TEST_F(RadioIcecastTest, AddPlayTitleAndStop) {
    QTemporaryDir data;
    AppContext context;
    context.state.DataFolder = data.path() + '/';
    for (const char *name : {"radio.dat", "history.dat", "favorites.dat"})
        StationFile(data.filePath(name)).Clear();
    QString timeDisplay;
    context.commands.SetTimeDisplay = [&](const QString &t) { timeDisplay = t; };
    QStringList messages;
    // Answers every question with OK, so no message box can block the run.
    Reminder::SetHandler([&](bool, const QString &text) { messages << text; return true; });
    QWidget surface;
    surface.resize(588, 442);
    RadioPane pane(&surface, context);
    pane.Player().CheckConnection = [] { return true; };

    // The mount appears once ffmpeg has connected; until then a connect fails.
    const QString address = Url("/live.mp3").toString();
    bool playing = false;
    // Up to 20 attempts with 250 ms between them. Each one sets the address again and waits until
    // the connect has ended either way before looking at StationPlaying.
    for (int i = 0; i < 20 && !playing; ++i) {
        pane.url->setText(address);
        pane.Audition();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.Player().Connecting(); }, 20000));
        playing = context.state.StationPlaying;
        if (!playing)
            QTest::qWait(250);
    }
    ASSERT_TRUE(playing) << pane.Lstatus->text().toStdString();
    EXPECT_EQ(pane.ename->text(), "Icecast FM");
    EXPECT_EQ(pane.egenre->text(), "Test Jazz");
    EXPECT_EQ(pane.eurl->text(), "http://icecast.test/");
    // The station is filed before StopStation, because stopping empties the entry fields that
    // AddRadio takes its data from.
    pane.AddRadio();
    pane.StopStation();

    // The server's genre is "Test Jazz", and the node matches by substring, so the filed station
    // is listed under "Jazz".
    ASSERT_TRUE(pane.SelectNode("Jazz"));
    pane.tvClick();
    ASSERT_EQ(pane.LV->topLevelItemCount(), 1);
    pane.LV->setCurrentItem(pane.LV->topLevelItem(0));
    pane.LVDblClick();
    // Row and playback come from radio.dat this time, so the address has made the trip through the
    // file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return context.state.StationPlaying && !pane.Player().Connecting(); }, 20000));
    ASSERT_TRUE(SetSong("Icecast Artist - Song"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane.lab_state->text() == "Icecast Artist - Song"; }, 20000))
        << pane.lab_state->text().toStdString();
    EXPECT_EQ(m_server.Listeners(), 1);
    pane.StopStation();
    // The server no longer lists the program as a listener, and its titles go unheard.
    QElapsedTimer clock;
    // The wait allows five seconds so that a slow disconnect still ends the loop; the limit that
    // counts is the one second below.
    clock.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_server.Listeners() == 0; }, 5000));
    EXPECT_LT(clock.elapsed(), 1000);
    ASSERT_TRUE(SetSong("After Stop"));
    // Gives a title that still got through time to reach the label before the label is checked.
    QTest::qWait(300);
    EXPECT_TRUE(pane.Lstatus->text().isEmpty());
    EXPECT_EQ(timeDisplay, "00:00:00");
    EXPECT_TRUE(pane.ename->text().isEmpty());
    // The handler refers to the local message list, so it is taken out before that list goes.
    Reminder::SetHandler({});
}
