// The automatic shutdown through a stand-in login manager on a private bus: never a real
// power-off.
#include "recording_fixture.h"

#include "engines/platform/PowerOff.h"
#include "radio/RadioPane.h"
#include "recording/RecordingPane.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_setting.h"
#include "support/RequireTool.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimeEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <atomic>

namespace {

class StandInLogin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    std::atomic<int> calls{0};
    std::atomic<bool> refuse{false};
    QString connectionName;

public slots:
    void PowerOff(bool, const QDBusMessage &message) {
        ++calls;
        if (!refuse)
            return;
        message.setDelayedReply(true);
        QDBusConnection(connectionName)
            .send(message.createErrorReply(QStringLiteral("org.freedesktop.login1.Denied"),
                                           QStringLiteral("Access denied")));
    }
};

class RecordingShutdownTest : public ::testing::Test {
protected:
    void SetUp() override {
        TUNVIRA_REQUIRE_TOOL("dbus-daemon");
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        bus.start(daemon, {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(bus.waitForReadyRead(5000));
        address = QString::fromUtf8(bus.readLine().trimmed());
        auto connection = QDBusConnection::connectToBus(address, "stand-in-login");
        ASSERT_TRUE(connection.isConnected());
        ASSERT_TRUE(connection.registerService("org.test.login1"));
        login.connectionName = "stand-in-login";
        login.moveToThread(&thread);
        thread.start();
        ASSERT_TRUE(connection.registerObject("/org/freedesktop/login1", &login, QDBusConnection::ExportAllSlots));

        inst.Store(1, 2);
        w = inst.Start();
        pane = w->Recorder();
        pane->Now = [this] { return now; };
        pane->OpenFolder = [](const QString &) {};
        pane->Notice = [this](const QString &text) { notices << text; };
        pane->PowerOffComputer = [this] { return PowerOff::RequestOn(address, "org.test.login1"); };
        w->Options()->dtpTime->setTime(QTime(23, 30, 0));
        inst.PlayTone(500);
    }
    void TearDown() override {
        w.reset();
        QDBusConnection::disconnectFromBus("stand-in-login");
        thread.quit();
        thread.wait();
        login.moveToThread(QThread::currentThread());
        bus.kill();
        bus.waitForFinished();
    }
    void StoreSwitch(bool on) { SettingsStore(SettingsStore::DefaultPath()).WriteBool("timeclose", "bclose", on); }
    void TickAt(const QTime &time) {
        now = QDateTime(QDate(2026, 8, 9), time);
        pane->Timer1Tick();
    }

    QProcess bus;
    QString address;
    QThread thread;
    StandInLogin login;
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
    EXPECT_EQ(login.calls, 0);

    StoreSwitch(true);
    w->SkinClickName("btnrec");
    ASSERT_TRUE(w->State().Recording);
    TickAt(QTime(23, 30, 0).addSecs(-1));
    EXPECT_EQ(login.calls, 0);
    TickAt(QTime(23, 30, 0));
    EXPECT_EQ(login.calls, 1);
    EXPECT_FALSE(w->State().Recording);
    EXPECT_EQ(w->Radio()->LV_R->topLevelItemCount(), 1);
    EXPECT_TRUE(RecordingCheck::WavHeaderComplete(pane->RecordingPath));
    EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();

    // A paused stream holds the check; a refusal is reported.
    w->State().StationPlaying = true;
    w->State().StationPaused = true;
    now = now.addDays(1);
    pane->Timer1Tick();
    EXPECT_EQ(login.calls, 1);
    w->State().StationPlaying = false;
    w->State().StationPaused = false;
    login.refuse = true;
    now = now.addSecs(-1);
    pane->Timer1Tick();
    now = now.addSecs(1);
    pane->Timer1Tick();
    EXPECT_EQ(login.calls, 2);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains("Access denied")) << notices[0].toStdString();
}

#include "recording_shutdown_test.moc"
