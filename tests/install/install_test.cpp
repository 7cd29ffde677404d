// Tunvira installed into a temporary prefix the way a user or a package installs it: the tree
// it lays out, the desktop's validators on the installed files, and the installed binary
// started from the prefix on the X display with a fresh home.
#include "support/RequireTool.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include <csignal>

namespace {

const QString kId = QStringLiteral("org.tunvira.Tunvira");

struct ToolRun {
    int code = -1;
    QString output;
};

ToolRun RunTool(const QString &program, const QStringList &args, const QProcessEnvironment &env = {}, int ms = 300000) {
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    ToolRun run;
    if (!p.waitForFinished(ms) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished();
        run.output = QStringLiteral("%1 did not finish: ").arg(program) + QString::fromLocal8Bit(p.readAll());
        return run;
    }
    run.code = p.exitCode();
    run.output = QString::fromLocal8Bit(p.readAll());
    return run;
}

QString ReadText(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString KeyValue(const QString &path, const QString &key) {
    for (const QString &line : ReadText(path).split('\n'))
        if (line.startsWith(key + '='))
            return line.mid(key.size() + 1);
    return {};
}

// Every file and folder under root with its size and change time: what "nothing was written"
// is checked against.
QStringList Snapshot(const QString &root) {
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries << QStringLiteral("%1 %2 %3")
                       .arg(info.filePath())
                       .arg(info.isDir() ? -1 : info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    return entries;
}

// One install for the whole suite: the binary is large and the tree is only read.
class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_prefix = std::make_unique<QTemporaryDir>();
        const ToolRun run =
            RunTool(QStringLiteral(TUNVIRA_CMAKE), {"--install", TUNVIRA_BUILD_DIR, "--prefix", s_prefix->path()});
        s_installLog = run.output;
        s_installed = run.code == 0;
    }
    static void TearDownTestSuite() { s_prefix.reset(); }
    void SetUp() override { ASSERT_TRUE(s_installed) << s_installLog.toStdString(); }

    static QString P(const QString &relative) { return s_prefix->filePath(relative); }

    static inline std::unique_ptr<QTemporaryDir> s_prefix;
    static inline bool s_installed = false;
    static inline QString s_installLog;
};

TEST_F(Installed, LaysOutTheTreeOfADesktopProgram) {
    const QFileInfo binary(P("bin/tunvira"));
    EXPECT_TRUE(binary.isFile() && binary.isExecutable());
    for (const char *file :
         {"share/tunvira/mp3enc.dll", "share/tunvira/help/index.html", "share/tunvira/help/style.css",
          "share/man/man1/tunvira.1", "share/icons/hicolor/scalable/apps/org.tunvira.Tunvira.svg"})
        EXPECT_TRUE(QFileInfo(P(file)).isFile()) << file;
    // Nothing the program writes comes with it.
    EXPECT_FALSE(QFileInfo::exists(P("bin/record")));
    EXPECT_FALSE(QFileInfo::exists(P("share/tunvira/record")));

    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage icon(P(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kId)));
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
        // Drawn, not blank: the middle of the icon is the white bar.
        EXPECT_GT(qAlpha(icon.pixel(size / 2, size / 2)), 128) << size;
    }

    const QString desktop = P("share/applications/" + kId + ".desktop");
    ASSERT_TRUE(QFileInfo(desktop).isFile());
    // The launcher starts this prefix's binary, whether or not the prefix is on the PATH.
    EXPECT_EQ(KeyValue(desktop, "Exec"), '"' + P("bin/tunvira") + "\" %F");
    EXPECT_EQ(KeyValue(desktop, "Icon"), kId);
    EXPECT_EQ(KeyValue(desktop, "StartupWMClass"), kId);
    const QStringList mimes = KeyValue(desktop, "MimeType").split(';', Qt::SkipEmptyParts);
    for (const char *mime : {"audio/mpeg", "audio/mp2", "audio/x-wav", "audio/x-ms-wma", "audio/ogg", "audio/flac",
                             "audio/mp4", "audio/x-opus+ogg", "audio/x-mpegurl", "audio/x-scpls"})
        EXPECT_TRUE(mimes.contains(mime)) << mime;
    EXPECT_FALSE(KeyValue(desktop, "Keywords").isEmpty());

    const QString metainfo = P("share/metainfo/" + kId + ".metainfo.xml");
    const QString meta = ReadText(metainfo);
    EXPECT_TRUE(meta.contains("<id>" + kId + "</id>"));
    EXPECT_TRUE(meta.contains("<launchable type=\"desktop-id\">" + kId + ".desktop</launchable>"));
    EXPECT_TRUE(meta.contains("<binary>tunvira</binary>"));
}

TEST_F(Installed, TheDesktopsValidatorsAcceptTheInstalledFiles) {
    TUNVIRA_REQUIRE_TOOL("desktop-file-validate");
    TUNVIRA_REQUIRE_TOOL("appstreamcli");
    const ToolRun desktop = RunTool("desktop-file-validate", {P("share/applications/" + kId + ".desktop")});
    EXPECT_EQ(desktop.code, 0) << desktop.output.toStdString();
    // Hints pass; warnings and errors do not.
    EXPECT_FALSE(desktop.output.contains("error") || desktop.output.contains("warning"))
        << desktop.output.toStdString();
    const ToolRun meta =
        RunTool("appstreamcli", {"validate", "--no-net", P("share/metainfo/" + kId + ".metainfo.xml")});
    EXPECT_EQ(meta.code, 0) << meta.output.toStdString();
    EXPECT_FALSE(meta.output.contains("W: ") || meta.output.contains("E: ")) << meta.output.toStdString();
}

// The installed binary with a fresh home: it finds its skin and guide in the prefix, keeps
// the user's data under the XDG folders, names its window by the application id, and writes
// nothing into the prefix.
TEST_F(Installed, StartsFromThePrefixWithSkinAndGuideFound) {
    TUNVIRA_REQUIRE_TOOL("xdotool");
    TUNVIRA_REQUIRE_TOOL("xprop");
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_FAIL() << "needs an X display (run through tests/support/xcb-run.sh)";
    QTemporaryDir home;
    for (const char *folder : {"home", "config", "data", "run", "bin"})
        QDir().mkpath(home.filePath(folder));
    QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QStringList before = Snapshot(s_prefix->path());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.filePath("home"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    env.insert("PATH", home.filePath("bin") + ':' + env.value("PATH"));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("TUNVIRA_AUDIO_DEVICE", "null");
    for (const char *unset : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        env.remove(unset);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(P("bin/tunvira"), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString pid = QString::number(program.processId());

    // Mapped windows of the process under the program's caption: the main window alone (a
    // missing skin shows a message box of the same caption beside it).
    const auto captioned = [&] {
        return RunTool("xdotool", {"search", "--onlyvisible", "--pid", pid, "--name", "^Tunvira V1.00$"}, {}, 10000)
            .output.split('\n', Qt::SkipEmptyParts);
    };
    QStringList windows;
    const bool shown = QTest::qWaitFor(
        [&] {
            windows = captioned();
            return !windows.isEmpty() || program.state() == QProcess::NotRunning;
        },
        30000);
    ASSERT_TRUE(shown && !windows.isEmpty()) << program.readAllStandardError().toStdString();
    QTest::qWait(1000); // a box raised during the start would be mapped by now
    windows = captioned();
    ASSERT_EQ(windows.size(), 1) << windows.join(' ').toStdString() << " "
                                 << program.readAllStandardError().toStdString();
    const QString window = windows.first().trimmed();
    EXPECT_EQ(RunTool("xdotool", {"getwindowname", window}).output.trimmed(), "Tunvira V1.00");
    EXPECT_TRUE(RunTool("xdotool", {"getwindowgeometry", window}).output.contains("588x442"));
    EXPECT_EQ(RunTool("xprop", {"-id", window, "WM_CLASS"}).output.trimmed(),
              "WM_CLASS(STRING) = \"tunvira\", \"org.tunvira.Tunvira\"");

    // Help (F1) shows the installed guide in the program's own window; a guide not found
    // would be a notice instead.
    RunTool("xdotool", {"windowfocus", "--sync", window});
    RunTool("xdotool", {"key", "--window", window, "F1"});
    const bool guideShown = QTest::qWaitFor(
        [&] {
            return !RunTool("xdotool", {"search", "--onlyvisible", "--pid", pid, "--name", "^Tunvira user guide$"}, {},
                            10000)
                        .output.trimmed()
                        .isEmpty();
        },
        15000);
    EXPECT_TRUE(guideShown) << program.readAllStandardError().toStdString();

    // A logout ends it the ordinary way: the data is saved in the user's folder.
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const QString record = home.filePath("data/tunvira/record/");
    EXPECT_GT(QFileInfo(record + "radio.dat").size(), 0) << "the shipped stations";
    EXPECT_TRUE(ReadText(record + "tt.txt").contains("Now Playing")) << "the library tree was saved";
    EXPECT_EQ(Snapshot(s_prefix->path()), before) << "nothing is written under the prefix";
}

} // namespace
