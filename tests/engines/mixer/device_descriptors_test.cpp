// The sound device's descriptors are close-on-exec, so that a program started while something
// plays (a browser, a file manager) does not hold the device. The device here is ALSA's own:
// a "file" plugin that pipes the audio into a program, over its null plugin. It opens a pipe
// and /dev/null without close-on-exec, as a sound server's client library may.
#include "engines/mixer/DeviceMixer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

// The process's descriptors above the standard three, each with whether it is close-on-exec.
std::map<int, bool> OwnDescriptors() {
    std::map<int, bool> fds;
    for (const QString &name : QDir("/proc/self/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const int fd = name.toInt();
        const int flags = ::fcntl(fd, F_GETFD);
        if (fd > 2 && flags >= 0)
            fds[fd] = flags & FD_CLOEXEC;
    }
    return fds;
}

class Silence : public MixerSource {
public:
    int Pull(float *out, int frames) override {
        std::fill(out, out + frames * DeviceMixer::kChannels, 0.0f);
        return frames;
    }
};

} // namespace

// Run by TheSoundDevicesDescriptorsAreCloseOnExec in a child process, with ALSA's configuration
// replaced by the test's.
TEST(DeviceDescriptorsChild, DISABLED_PlayAndList) {
    DeviceMixer &mixer = DeviceMixer::Instance();
    const std::map<int, bool> before = OwnDescriptors();
    QString error;
    ASSERT_TRUE(mixer.Open(-1, DeviceMixer::kDefaultRate, &error)) << error.toStdString();
    ASSERT_FALSE(mixer.IsNullDevice());
    auto source = std::make_shared<Silence>();
    mixer.AddSource(source);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mixer.DeviceRunning() && mixer.FramesPlayed() > 0; }, 10000));
    int opened = 0;
    for (const auto &[fd, closeOnExec] : OwnDescriptors()) {
        if (before.count(fd))
            continue;
        ++opened;
        EXPECT_TRUE(closeOnExec) << fd << " -> "
                                 << QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget().toStdString();
    }
    EXPECT_GT(opened, 0) << "the device opened nothing: the test shows nothing";
    mixer.RemoveSource(source);
    mixer.Close();
}

TEST(DeviceDescriptors, TheSoundDevicesDescriptorsAreCloseOnExec) {
    QTemporaryDir dir;
    const QString config = dir.filePath("asound.conf");
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("pcm.!default {\n  type file\n  slave.pcm \"silent\"\n  file \"|cat > /dev/null\"\n"
                "  format \"raw\"\n}\npcm.silent {\n  type null\n}\n");
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TUNVIRA_AUDIO_DEVICE", "system"); // the test main picks the null device when unset
    env.insert("ALSA_CONFIG_PATH", config);
    env.insert("JACK_NO_START_SERVER", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=DeviceDescriptorsChild.DISABLED_PlayAndList"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.constData();
}
