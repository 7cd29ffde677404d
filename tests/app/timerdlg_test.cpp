#include "app/AboutBox.h"
#include "app/TimerDlg.h"
#include "support/ShownTitle.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A closer on a hand-driven clock and tick, and a main window that exists before arming.
struct TimedFixture {
    TimedFixture() {
        main.resize(200, 100);
        main.show();
    }
    qint64 now = 1000;
    TimerDlg closer{[this] { return now; }, false};
    QWidget main;

    // Opens a modal dialog without blocking the test.
    std::unique_ptr<QDialog> Open(const QString &caption) {
        auto dialog = std::make_unique<QDialog>(&main);
        dialog->setWindowTitle(caption);
        dialog->open();
        QApplication::processEvents();
        return dialog;
    }
};

TEST(TimerDlg, CountsDownInTheCaptionAndCloses) {
    TimedFixture f;
    f.closer.Arm(5000, true);
    auto dialog = f.Open("About");
    f.now += TimerDlg::kTickMs; // the first tick finds the dialog and restarts the clock
    f.closer.Tick();
    ASSERT_EQ(f.closer.Target(), dialog.get());

    QStringList captions{dialog->windowTitle()};
    for (int step = 0; step < 60 && dialog->isVisible(); ++step) {
        f.now += 100;
        f.closer.Tick();
        QApplication::processEvents();
        if (captions.last() != dialog->windowTitle() && dialog->isVisible())
            captions << dialog->windowTitle();
    }
    EXPECT_EQ(captions, QStringList({"(5)  About", "(4)  About", "(3)  About", "(2)  About", "(1)  About"}));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(dialog->windowTitle(), "About");
    EXPECT_FALSE(f.closer.HasTimer());
}

TEST(TimerDlg, ClosingByHandLeavesNoTimer) {
    TimedFixture f;
    f.closer.Arm(5000, true);
    auto dialog = f.Open("About");
    f.closer.Tick();
    ASSERT_EQ(f.closer.Target(), dialog.get());
    dialog->accept();
    f.now += 100;
    f.closer.Tick();
    EXPECT_FALSE(f.closer.HasTimer());
    EXPECT_EQ(f.closer.Target(), nullptr);
    EXPECT_EQ(dialog->windowTitle(), "About");
}

TEST(TimerDlg, ArmingWithoutADialogGoesIdle) {
    TimedFixture f;
    f.closer.Arm(5000, true);
    EXPECT_TRUE(f.closer.HasTimer());
    f.closer.Tick();
    EXPECT_FALSE(f.closer.HasTimer());
    // A dialog opened after going idle is left alone.
    auto dialog = f.Open("Later");
    f.now += 10000;
    f.closer.Tick();
    QApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
}

TEST(TimerDlg, ArmingTwiceCancelsTheFirst) {
    TimedFixture f;
    f.closer.Arm(5000, true);
    auto first = f.Open("First");
    f.closer.Tick();
    ASSERT_EQ(f.closer.Target(), first.get());
    EXPECT_TRUE(TitleShown(first.get(), "(5)  First"));

    f.closer.Arm(5000, true);
    EXPECT_TRUE(TitleShown(first.get(), "First"));
    EXPECT_EQ(f.closer.Target(), nullptr);
    // The first dialog was there before the second arming, so it is not served again.
    f.closer.Tick();
    f.now += 10000;
    f.closer.Tick();
    QApplication::processEvents();
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(f.closer.HasTimer());
}

TEST(TimerDlg, CaptionPattern) {
    EXPECT_EQ(TimerDlg::CountdownCaption(5, "About"), "(5)  About");
    EXPECT_EQ(TimerDlg::CountdownCaption(12, ""), "(12)  ");
}

// The real timer inside a real modal loop: a message box armed for 300 ms closes itself.
// It is armed before the box exists, as the about command does: a window that was there at
// arming time is never served.
TEST(TimerDlg, RealTimerClosesAModalBox) {
    QWidget main;
    main.show();
    QElapsedTimer clock;
    clock.start();
    ArmTimedClose(300, true);
    QMessageBox box(QMessageBox::Information, "friendly reminds", "Done", QMessageBox::Ok, &main);
    QTimer::singleShot(3000, &box, [&] { box.done(-2); }); // guard: never hang the suite
    box.exec();
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_FALSE(TimedCloseInstance().HasTimer());
}

} // namespace
