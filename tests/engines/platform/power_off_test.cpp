#include "engines/platform/PowerOff.h"
#include "support/RequireTool.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>

namespace {

// Stands in for the login manager on a private bus; runs on its own thread so the blocking
// call from the test thread can be answered.
class FakeLogin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    std::atomic<int> calls{0};
    std::atomic<bool> interactive{true};
    bool refuse = false;

public slots:
    void PowerOff(bool askUser, const QDBusMessage &message) {
        ++calls;
        interactive = askUser;
        if (!refuse)
            return;
        message.setDelayedReply(true);
        QDBusConnection(connectionName).send(
            message.createErrorReply(QStringLiteral("org.freedesktop.login1.Denied"),
                                     QStringLiteral("Access denied")));
    }

public:
    QString connectionName;
};

class PowerOffTest : public ::testing::Test {
protected:
    void SetUp() override {
        TUNVIRA_REQUIRE_TOOL("dbus-daemon");
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        bus.start(daemon, {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(bus.waitForReadyRead(5000));
        address = QString::fromUtf8(bus.readLine().trimmed());
        auto connection = QDBusConnection::connectToBus(address, "fake-login");
        ASSERT_TRUE(connection.isConnected());
        ASSERT_TRUE(connection.registerService("org.test.login1"));
        fake.connectionName = "fake-login";
        fake.moveToThread(&thread);
        thread.start();
        ASSERT_TRUE(connection.registerObject("/org/freedesktop/login1", &fake, QDBusConnection::ExportAllSlots));
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus("fake-login");
        thread.quit();
        thread.wait();
        fake.moveToThread(QThread::currentThread());
        bus.kill();
        bus.waitForFinished();
    }

    QProcess bus;
    QString address;
    QThread thread;
    FakeLogin fake;
};

TEST_F(PowerOffTest, AsksTheLoginManagerWithoutAskingTheUser) {
    EXPECT_EQ(PowerOff::RequestOn(address, "org.test.login1"), QString());
    EXPECT_EQ(fake.calls, 1);
    EXPECT_FALSE(fake.interactive);
}

TEST_F(PowerOffTest, ReportsARefusalAndAMissingService) {
    fake.refuse = true;
    EXPECT_EQ(PowerOff::RequestOn(address, "org.test.login1"), "Access denied");
    EXPECT_FALSE(PowerOff::RequestOn(address, "org.test.nobody").isEmpty());
    EXPECT_FALSE(PowerOff::RequestOn("unix:path=/nonexistent/bus", "org.test.login1").isEmpty());
}

} // namespace

#include "power_off_test.moc"
