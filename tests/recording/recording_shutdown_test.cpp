// The automatic shutdown through a stand-in login manager on a private bus: never a real
// power-off.
#include "recording_fixture.h"

#include "engines/platform/PowerOff.h"
#include "radio/RadioPane.h"
#include "recording/RecordingPane.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_setting.h"
#include "support/RequireTool.h"
#include "support/StandInLogin.h"

#include <QTimeEdit>
#include <QTreeWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class RecordingShutdownTest : public ::testing::Test {
protected:
    void SetUp() override {
        TUNVIRA_REQUIRE_TOOL("dbus-daemon");
        login = std::make_unique<StandInLogin>();
        ASSERT_TRUE(login->Error().isEmpty()) << login->Error().toStdString();

        inst.Store(1, 2);
        w = inst.Start();
        pane = w->Recorder();
        pane->Now = [this] { return now; };
        pane->OpenFolder = [](const QString &) {};
        pane->Notice = [this](const QString &text) { notices << text; };
        // The address is read at each request, so login must live as long as the pane can tick.
        pane->PowerOffComputer = [this] { return PowerOff::RequestOn(login->Address(), StandInLogin::Service); };
        w->Options()->dtpTime->setTime(QTime(23, 30, 0));
        inst.PlayTone(500);
    }
    void TearDown() override {
        // The window goes first, because its pane's hook uses login.
        w.reset();
        login.reset();
    }
    void StoreSwitch(bool on) { SettingsStore(SettingsStore::DefaultPath()).WriteBool("timeclose", "bclose", on); }
    // Runs one timer step directly, so its result can be checked on the next line without waiting.
    void TickAt(const QTime &time) {
        now = QDateTime(QDate(2026, 8, 9), time);
        pane->Timer1Tick();
    }

    std::unique_ptr<StandInLogin> login;
    RecordingInstallation inst;
    std::unique_ptr<Tfm_main> w;
    RecordingPane *pane = nullptr;
    QDateTime now;
    QStringList notices;
};

} // namespace

TEST_F(RecordingShutdownTest, PowersOffAtTheStoredTimeAfterClosingTheRecording) {
    // Checked on the dialog but not stored: nothing happens.
    TickAt(QTime(23, 29, 59));
    TickAt(QTime(23, 30, 0));
    EXPECT_EQ(login->Calls(), 0);

    StoreSwitch(true);
    w->SkinClickName("btnrec");
    ASSERT_TRUE(w->State().Recording);
    QTest::qWait(400); // a recording without audio would leave no file
    // The clock already stood at 23:30:00, so it steps back a second to let the next tick reach
    // the shutdown time afresh.
    TickAt(QTime(23, 30, 0).addSecs(-1));
    EXPECT_EQ(login->Calls(), 0);
    TickAt(QTime(23, 30, 0));
    EXPECT_EQ(login->Calls(), 1);
    EXPECT_FALSE(w->State().Recording);
    // The one list entry and the complete WAV header show that the recording was closed properly,
    // not just cut off by the shutdown.
    EXPECT_EQ(w->Radio()->LV_R->topLevelItemCount(), 1);
    EXPECT_TRUE(RecordingCheck::WavHeaderComplete(pane->RecordingPath));
    EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();

    // A paused stream holds the check; a refusal is reported.
    w->State().StationPlaying = true;
    w->State().StationPaused = true;
    // The same time on the next day, which would bring a second request if the stream were not
    // paused.
    now = now.addDays(1);
    pane->Timer1Tick();
    EXPECT_EQ(login->Calls(), 1);
    w->State().StationPlaying = false;
    w->State().StationPaused = false;
    login->Refuse(true);
    // Back to 23:29:59 and forward again, so that 23:30:00 is reached once more with the pause
    // gone. The refused request still counts as a call, hence 2.
    now = now.addSecs(-1);
    pane->Timer1Tick();
    now = now.addSecs(1);
    pane->Timer1Tick();
    EXPECT_EQ(login->Calls(), 2);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains("Access denied")) << notices[0].toStdString();
}

