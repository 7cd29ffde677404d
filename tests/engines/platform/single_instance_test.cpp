#include "engines/platform/SingleInstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// One start of the helper program; the destructor ends whatever is still running.
struct Start {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    ~Start() {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
};

std::unique_ptr<Start> Launch(const QString &folder, bool frozen = false) {
    auto start = std::make_unique<Start>();
    QStringList args{folder};
    if (frozen)
        args << QStringLiteral("--frozen");
    start->process->start(QStringLiteral(TUNVIRA_INSTANCE_HELPER), args);
    return start;
}

QByteArray FirstLine(QProcess &process) {
    QElapsedTimer clock;
    clock.start();
    while (!process.canReadLine() && clock.elapsed() < 15000 && process.state() != QProcess::NotRunning)
        process.waitForReadyRead(100);
    return process.canReadLine() ? process.readLine().trimmed() : process.readAll().trimmed();
}

struct SecondStartCase {
    const char *name;
    bool firstFrozen; // the running instance does not answer its socket
    bool firstKilled; // the running instance died and left its lock behind
};

class SecondStart : public ::testing::TestWithParam<SecondStartCase> {};

TEST_P(SecondStart, EndsTheRunningInstance) {
    const SecondStartCase c = GetParam();
    QTemporaryDir folder;
    auto first = Launch(folder.path() + "/run", c.firstFrozen);
    ASSERT_TRUE(FirstLine(*first->process).startsWith("claimed"));
    const qint64 firstPid = first->process->processId();
    if (c.firstKilled) {
        first->process->kill();
        ASSERT_TRUE(first->process->waitForFinished(2000));
    }

    QElapsedTimer clock;
    clock.start();
    auto second = Launch(folder.path() + "/run");
    const QByteArray line = FirstLine(*second->process);
    if (!c.firstKilled) {
        EXPECT_TRUE(first->process->waitForFinished(10000));
    }
    // The helper gives a silent instance 2 s to answer; allow for a loaded machine.
    EXPECT_LT(clock.elapsed(), 10000);
    ASSERT_TRUE(line.startsWith("claimed")) << line.constData();
    if (!c.firstKilled) {
        EXPECT_EQ(line, "claimed " + QByteArray::number(firstPid));
        // One that answers ends by itself; only a silent one is killed.
        if (c.firstFrozen)
            EXPECT_EQ(first->process->exitStatus(), QProcess::CrashExit);
        else
            EXPECT_TRUE(first->process->exitStatus() == QProcess::NormalExit &&
                        first->process->exitCode() == 0)
                << first->process->exitCode();
    }
    EXPECT_EQ(second->process->state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(Platform, SecondStart,
                         ::testing::Values(SecondStartCase{"answering", false, false},
                                           SecondStartCase{"frozen", true, false},
                                           SecondStartCase{"deadWithStaleLock", false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The lock holder here is the test program, not Tunvira: a new start must neither ask it to
// end nor kill it, and must not start either.
TEST(SingleInstance, LeavesAProcessOfAnotherProgramAlone) {
    QTemporaryDir folder;
    SingleInstance holder(folder.path() + "/run");
    bool asked = false;
    holder.SetOnEndRequest([&] { asked = true; });
    ASSERT_TRUE(holder.Claim());
    holder.Settled();

    auto second = Launch(folder.path() + "/run");
    QElapsedTimer clock;
    clock.start();
    while (second->process->state() != QProcess::NotRunning && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        second->process->waitForFinished(50);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(second->process->readAll().trimmed(), "refused");
    EXPECT_EQ(second->process->exitCode(), 3);
    EXPECT_FALSE(asked);
}

TEST(SingleInstance, RecognisesItsOwnProgramAndUserOnly) {
    EXPECT_TRUE(SingleInstance::IsThisProgramOfThisUser(QCoreApplication::applicationPid()));
    EXPECT_FALSE(SingleInstance::IsThisProgramOfThisUser(1)); // init runs another program
    EXPECT_FALSE(SingleInstance::IsThisProgramOfThisUser(0));
}

TEST(SingleInstance, RefusesAFolderOthersCanReach) {
    QTemporaryDir folder;
    // A symbolic link could lead the lock anywhere; the folder must be a real one of ours.
    ASSERT_TRUE(QFile::link(folder.path(), folder.path() + "/link"));
    SingleInstance instance(folder.path() + "/link");
    EXPECT_ANY_THROW(instance.Claim());
}

} // namespace
