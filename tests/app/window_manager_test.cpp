// Restarts of the main window under a real window manager on a virtual X display (run by
// tests/support/wm-run.sh): where the window opens, where the program then believes it is
// (menus, dialogs, the next close), and its columns after a maximised session. The place is
// read back from the X server, not from Qt.
#include "AppInstallation.h"
#include "app/ColumnFit.h"
#include "library/LibraryPane.h"
#include "radio/RadioPane.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_setting.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

#define REQUIRE_WINDOW_MANAGER()                                                                   \
    do {                                                                                           \
        if (!qEnvironmentVariableIsSet("TUNVIRA_WINDOW_MANAGER"))                                  \
            GTEST_SKIP() << "runs under a window manager (ctest -R wm_test_app)";                  \
    } while (0)

// The window's outer rectangle on the X server, in root coordinates.
QRect OnServer(const QWidget *w) {
    QProcess p;
    p.start("xwininfo", {"-id", QString::number(w->winId())});
    if (!p.waitForFinished(5000))
        return {};
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    auto field = [&](const char *name) {
        const QRegularExpression re(QString::fromLatin1(name) + QStringLiteral(":\\s+(-?\\d+)"));
        return re.match(out).captured(1).toInt();
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
}

// Waits for the server and the window manager to have settled on `want`.
bool Settles(const std::function<bool()> &want) {
    for (int i = 0; i < 100; ++i) {
        if (want())
            return true;
        QTest::qWait(50);
    }
    return want();
}

QString Ini(const Installation &inst) { return inst.config.filePath("tunvira/temp.ini"); }

QMenu *ShownMenu() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *menu = qobject_cast<QMenu *>(w); menu && menu->isVisible())
            return menu;
    return nullptr;
}

// Whether the columns shown all fit in the list, no horizontal scrolling needed. By the list's
// own width, as a hidden list lays out its viewport only when shown.
bool ColumnsFit(QTreeView *list) { return list->header()->length() <= list->width() - 2 * list->frameWidth(); }

TEST(UnderWindowManager, ReopensWhereItWasClosedAndKnowsWhereItIs) {
    REQUIRE_WINDOW_MANAGER();
    Installation inst;
    const QPoint place(300, 200);
    {
        // As a window closed there left it; the process had no window before this start.
        QDir().mkpath(inst.config.filePath("tunvira"));
        SettingsStore store(Ini(inst));
        store.WriteInteger("Window", "Left", place.x());
        store.WriteInteger("Window", "Top", place.y());
        store.WriteInteger("Window", "Width", 640);
        store.WriteInteger("Window", "Height", 480);
    }

    auto w = inst.Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_TRUE(Settles([&] { return OnServer(w.get()).topLeft() == place; }))
        << "opened at " << OnServer(w.get()).x() << "," << OnServer(w.get()).y();
    QTest::qWait(200); // the manager's late notices would come now
    const QRect real = OnServer(w.get());
    EXPECT_EQ(w->geometry().topLeft(), real.topLeft());
    EXPECT_EQ(w->mapToGlobal(QPoint(0, 0)), real.topLeft());

    // The Tools menu opens under its button.
    w->SkinClickName("tools");
    QMenu *menu = nullptr;
    ASSERT_TRUE(Settles([&] { return (menu = ShownMenu()) != nullptr; }));
    EXPECT_EQ(menu->geometry().topLeft(), real.topLeft() + QPoint(271, 26));
    menu->hide();

    // The Options dialog and a question box open over the window.
    w->SkinClickName("options");
    Tfm_setting *options = w->Options();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(options));
    Settles([&] { return (OnServer(options).center() - real.center()).manhattanLength() < 80; });
    EXPECT_LT((OnServer(options).center() - real.center()).manhattanLength(), 80)
        << "Options centred at " << OnServer(options).center().x() << "," << OnServer(options).center().y();
    options->hide();
    QMessageBox box(QMessageBox::Question, "Are you sure?", "Close it now?", QMessageBox::Yes | QMessageBox::No,
                    w.get());
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    Settles([&] { return (OnServer(&box).center() - real.center()).manhattanLength() < 80; });
    EXPECT_LT((OnServer(&box).center() - real.center()).manhattanLength(), 80);
    box.hide();

    // The next close keeps the place, not the screen's corner.
    w->close();
    SettingsStore store(Ini(inst));
    EXPECT_EQ(store.ReadInteger("Window", "Left", -1), place.x());
    EXPECT_EQ(store.ReadInteger("Window", "Top", -1), place.y());
}

TEST(UnderWindowManager, ColumnsKeepTheirProportionsAfterAMaximisedSession) {
    REQUIRE_WINDOW_MANAGER();
    Installation inst;
    double titleShare = 0;
    auto share = [](QTreeView *list) { return double(list->columnWidth(0)) / list->header()->length(); };
    auto restart = [&](const std::function<void(Tfm_main &)> &then) {
        auto w = inst.Start();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        QTest::qWait(200);
        then(*w);
        w->close();
    };
    restart([&](Tfm_main &w) {
        titleShare = share(w.Radio()->LV);
        w.showMaximized();
        EXPECT_TRUE(Settles([&] { return w.isMaximized() && w.width() > 1000; }));
    });
    restart([&](Tfm_main &w) {
        EXPECT_TRUE(Settles([&] { return w.isMaximized() && w.width() > 1000; })) << "reopens maximised";
        w.showNormal();
        EXPECT_TRUE(Settles([&] { return !w.isMaximized() && w.width() < 1000; }));
        QTest::qWait(200);
    });
    restart([&](Tfm_main &w) {
        EXPECT_FALSE(w.isMaximized());
        for (QTreeView *list : {static_cast<QTreeView *>(w.Radio()->LV), static_cast<QTreeView *>(w.Radio()->LV_R),
                                static_cast<QTreeView *>(w.Library()->lv2)}) {
            EXPECT_TRUE(ColumnsFit(list)) << list->objectName().toStdString() << ": columns "
                                          << list->header()->length() << " in " << list->width();
        }
        EXPECT_NEAR(share(w.Radio()->LV), titleShare, 0.03);
    });
}

} // namespace
