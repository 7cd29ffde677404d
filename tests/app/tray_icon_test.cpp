#include "app/AboutBox.h"
#include "app/TrayIcon.h"
#include "support/ShownTitle.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

struct TrayFixture {
    explicit TrayFixture(bool trayAvailable) : trayThere(trayAvailable) {
        main.resize(588, 442);
        main.show();
        tray = new TrayIcon(&main, context, [this] { return trayThere; });
        tray->Now = [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); };
    }
    QWidget main;
    AppContext context;
    bool trayThere;
    TrayIcon *tray = nullptr; // owned by main
};

TEST(TrayIcon, LeftClickSendsToTheTrayAndBack) {
    TrayFixture f(true);
    f.context.state.StationPlaying = true;
    f.context.commands.StreamTitle = [] { return QStringLiteral("Artist - Song"); };

    f.tray->IconActivated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(f.main.isVisible());
    EXPECT_FALSE(f.context.state.WindowShown);
    EXPECT_EQ(f.tray->IconIndex(), 1);
    EXPECT_EQ(f.tray->Tip(), QStringLiteral("Now play\uFF1AArtist - Song"));

    // Built once per trip: a title change while hidden does not reach the tip.
    f.context.commands.StreamTitle = [] { return QStringLiteral("Other"); };
    f.tray->IconActivated(QSystemTrayIcon::Context);
    EXPECT_EQ(f.tray->Tip(), QStringLiteral("Now play\uFF1AArtist - Song"));

    f.tray->IconActivated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(f.main.isVisible());
    EXPECT_TRUE(f.context.state.WindowShown);
    EXPECT_EQ(f.tray->IconIndex(), 0);
    EXPECT_EQ(f.tray->Tip(), QStringLiteral("Tunvira"));
}

TEST(TrayIcon, MinimiseGoesToTheTrayAndOpenRestores) {
    TrayFixture f(true);
    f.tray->OpenAction->trigger(); // shown already: nothing
    EXPECT_TRUE(f.main.isVisible());
    EXPECT_EQ(f.tray->IconIndex(), 0);

    f.main.setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    EXPECT_FALSE(f.main.isVisible());
    EXPECT_FALSE(f.context.state.WindowShown);
    EXPECT_TRUE(f.tray->Tip().startsWith(QStringLiteral("Now\uFF1A")));

    f.tray->OpenAction->trigger();
    EXPECT_TRUE(f.main.isVisible());
    EXPECT_FALSE(f.main.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(f.context.state.WindowShown);
}

TEST(TrayIcon, WithoutANotificationAreaTheWindowStaysReachable) {
    TrayFixture f(false);
    f.main.setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    // Minimised to the taskbar, not hidden.
    EXPECT_TRUE(f.main.isVisible());
    EXPECT_FALSE(f.context.state.WindowShown);
    f.main.setWindowState(Qt::WindowNoState);
    QApplication::processEvents();
    EXPECT_TRUE(f.context.state.WindowShown);
}

// A notification area that goes away while the window sits in it gives the window back, and
// later minimises keep it on the taskbar until an area is there again.
TEST(TrayIcon, ATrayThatGoesAwayGivesTheWindowBack) {
    TrayFixture f(true);
    f.main.setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    ASSERT_FALSE(f.main.isVisible());

    f.trayThere = false;
    f.tray->CheckTray();
    EXPECT_TRUE(f.main.isVisible());
    EXPECT_TRUE(f.main.windowState() & Qt::WindowMinimized);
    f.main.setWindowState(Qt::WindowNoState);
    QApplication::processEvents();
    EXPECT_TRUE(f.context.state.WindowShown);

    // Gone between two checks: the minimise itself asks.
    f.trayThere = true;
    f.tray->CheckTray();
    f.trayThere = false;
    f.main.setWindowState(Qt::WindowMinimized);
    QApplication::processEvents();
    EXPECT_TRUE(f.main.isVisible());

    f.main.setWindowState(Qt::WindowNoState);
    QApplication::processEvents();
    f.trayThere = true;
    f.tray->CheckTray();
    EXPECT_TRUE(f.tray->TrayAvailable());
    f.tray->IconActivated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(f.main.isVisible());
}

// A call on the icon that does not take is told ("NO" for adding and removing, "Please try
// again later" for changing it); the window goes to the tray and back all the same.
TEST(TrayIcon, FailedIconCallsAreTold) {
    TrayFixture f(true);
    QStringList told;
    f.tray->Notice = [&](const QString &text) { told << text; };
    f.tray->CallTook = [](TrayIcon::Call) { return false; };
    f.tray->SendToTray();
    EXPECT_FALSE(f.main.isVisible());
    f.tray->Restore();
    EXPECT_TRUE(f.main.isVisible());
    f.tray->Remove();
    EXPECT_EQ(told, QStringList({"Please try again later", "Please try again later", "NO"}));

    // Adding, when a notification area comes.
    told.clear();
    f.trayThere = false;
    f.tray->CheckTray();
    f.trayThere = true;
    f.tray->CheckTray();
    EXPECT_EQ(told, QStringList{"NO"});

    // Asked of the desktop: the area gone by the time the window comes back.
    told.clear();
    f.tray->CallTook = nullptr;
    f.tray->SendToTray();
    EXPECT_TRUE(told.isEmpty());
    f.trayThere = false;
    f.tray->Restore();
    EXPECT_EQ(told, QStringList{"Please try again later"});
    EXPECT_TRUE(f.main.isVisible());
}

TEST(TrayIcon, MenuRunsOptionsExitAndTheTimedAboutBox) {
    TrayFixture f(true);
    QStringList entries;
    for (QAction *action : f.tray->p_min->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(entries, QStringList({"Open E..", "-", "Options", "-", "About", "-", "Exit"}));

    int options = 0;
    f.context.commands.ShowOptions = [&] { ++options; };
    f.tray->OptionsAction->trigger();
    EXPECT_EQ(options, 1);

    // The about box is modal; look at it from inside its own loop once the closer has found it.
    QString caption;
    QString className;
    ::testing::AssertionResult shown = ::testing::AssertionFailure() << "no box";
    QTimer::singleShot(350, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            return;
        caption = box->windowTitle();
        shown = TitleShown(box, caption);
        className = box->metaObject()->className();
        box->close();
    });
    f.tray->AboutAction->trigger();
    EXPECT_EQ(className, "Tfm_about");
    EXPECT_EQ(caption, QStringLiteral("(5)  About"));
    EXPECT_TRUE(shown);

    f.tray->ExitAction->trigger();
    EXPECT_FALSE(f.main.isVisible());
}

TEST(AboutBox, ShowsNameAndVersionAndClosesOnAClick) {
    Tfm_about box;
    box.show();
    EXPECT_TRUE(TitleShown(&box, "About"));
    EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
    QStringList texts;
    for (QLabel *label : box.findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Tunvira"));
    EXPECT_TRUE(texts.contains("Version : 1.00"));
    QTest::mouseClick(box.findChildren<QLabel *>().first(), Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
}

} // namespace
