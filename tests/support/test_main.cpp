// Test entry for every test executable: a QApplication on the offscreen platform, so window
// tests and queued signals work headless, and the null audio device.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("TUNVIRA_AUDIO_DEVICE"))
        qputenv("TUNVIRA_AUDIO_DEVICE", "null");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
