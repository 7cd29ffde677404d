// Test entry for every test executable: a QApplication on the offscreen platform, so window
// tests and queued signals work headless, and the null audio device.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("TUNVIRA_AUDIO_DEVICE"))
        qputenv("TUNVIRA_AUDIO_DEVICE", "null");
    // Tests never reach the desktop's session bus (no notices on the developer's screen, no
    // player name taken there); a test that needs a bus starts its own (PrivateBus).
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tunvira-tests-have-no-session-bus");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
