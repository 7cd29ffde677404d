// The main window grows with its lists and reopens where, how large and on which view it was
// closed, with the lists' column widths.
#include "AppInstallation.h"
#include "app/Tfm_main.h"
#include "app/TreeSplit.h"
#include "app/WindowPlacement.h"
#include "engines/skin/Skin.h"
#include "library/LibraryPane.h"
#include "radio/RadioPane.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QHeaderView>
#include <QScreen>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

QString Ini(const Installation &inst) { return inst.config.filePath("tunvira/temp.ini"); }

QRect ObjectRect(Tfm_main &w, const char *name) {
    return w.Skin()->GetWindowSkin(&w)->Object(QString::fromLatin1(name))->Rect();
}

QList<int> Widths(QTreeView *list) {
    QList<int> widths;
    for (int c = 0; c < list->header()->count(); ++c)
        widths << (list->isColumnHidden(c) ? 0 : list->columnWidth(c));
    return widths;
}

} // namespace

TEST(WindowState, ResizingGrowsTheListsAndTheirColumnsAndKeepsTheSkinsFixedParts) {
    Installation inst;
    auto w = inst.Start();
    QTreeWidget *LV = w->Radio()->LV;
    QTreeView *tv = w->Radio()->tv;
    const QRect list = LV->geometry(), tree = tv->geometry(), mute = w->BitBtn1->geometry();
    const QRect play = ObjectRect(*w, "btnplay"), seek = ObjectRect(*w, "bar"), options = ObjectRect(*w, "options");
    const int title = LV->columnWidth(0), genre = LV->columnWidth(1);

    w->resize(588 + 300, 442 + 150);
    // The tree keeps its share of the width it and the list have together.
    const int span = list.right() + 1 - tree.left();
    EXPECT_EQ(tv->geometry().adjusted(0, 0, tree.width() - tv->width(), 0), tree.adjusted(0, 0, 0, 150));
    EXPECT_NEAR(tv->width(), tree.width() * double(span + 300) / span, 1);
    EXPECT_EQ(LV->geometry(), list.adjusted(tv->width() - tree.width(), 0, 300, 150));
    EXPECT_EQ(w->Library()->lv2->geometry(), LV->geometry()); // hidden, grown all the same
    EXPECT_EQ(w->Library()->tv2->geometry(), tv->geometry());
    EXPECT_EQ(w->BitBtn1->geometry(), mute.translated(300, 150));
    EXPECT_EQ(ObjectRect(*w, "btnplay"), play.translated(0, 150));
    EXPECT_EQ(ObjectRect(*w, "bar"), seek.translated(0, 150));
    EXPECT_EQ(ObjectRect(*w, "options"), options);
    // The columns share the new width in the proportions they had.
    const double scale = double(LV->width()) / list.width();
    EXPECT_NEAR(LV->columnWidth(0), title * scale, 2);
    EXPECT_GT(LV->columnWidth(1), genre);

    // The recordings list stays under the station list, its own height.
    const QRect recordings = w->Radio()->LV_R->geometry();
    w->Radio()->ShowConceal();
    EXPECT_EQ(LV->geometry().bottom() + 1, recordings.top());
    EXPECT_EQ(recordings.bottom(), w->Radio()->tv->geometry().bottom() - 1);
    w->close();
}

TEST(WindowState, ReopensWhereAndHowLargeItWasClosedOnItsViewWithItsColumns) {
    Installation inst;
    QList<int> libraryColumns, stationColumns;
    {
        auto w = inst.Start();
        w->setGeometry(40, 30, 700, 520);
        w->SkinClickName("local");
        ASSERT_EQ(w->State().CurrentView, View::Library);
        QTreeWidget *lv2 = w->Library()->lv2;
        lv2->setColumnWidth(0, 250); // as the user drags a column's edge
        lv2->setColumnWidth(2, 40);
        w->Radio()->ShowConceal();
        libraryColumns = Widths(lv2);
        stationColumns = Widths(w->Radio()->LV);
        w->close();
    }
    // Kept in a section of its own; nothing else in the file is touched.
    SettingsStore store(Ini(inst));
    EXPECT_EQ(store.ReadInteger("Window", "Width", 0), 700);
    EXPECT_EQ(store.ReadString("Window", "View", ""), "library");

    auto again = inst.Start();
    EXPECT_EQ(again->geometry(), QRect(40, 30, 700, 520));
    EXPECT_EQ(again->State().CurrentView, View::Library);
    EXPECT_TRUE(again->Library()->lv2->isVisible());
    EXPECT_FALSE(again->Radio()->LV->isVisible());
    EXPECT_TRUE(again->Skin()->GetWindowSkin(again.get())->Object("local")->IsChecked());
    EXPECT_FALSE(again->State().RecordingsListConcealed);
    EXPECT_EQ(Widths(again->Library()->lv2).mid(0, 3), libraryColumns.mid(0, 3));
    EXPECT_EQ(Widths(again->Radio()->LV).first(), stationColumns.first());
    // Entering the other view later shows its list at the window's size.
    again->SkinClickName("radio");
    EXPECT_EQ(again->Radio()->LV->geometry().right(), 578 + 700 - 588);
    EXPECT_EQ(again->Radio()->LV->x(), again->Radio()->tv->geometry().right());
    again->close();
}

// The station and library trees grow with the window; their handle sets their share of the
// width, which the next start keeps.
TEST(WindowState, TheTreesGrowWithTheWindowAndTheirHandleIsRemembered) {
    Installation inst;
    int dragged = 0;
    {
        auto w = inst.Start();
        w->resize(760, 560); // the offscreen screen is 800x600
        QTreeView *tv = w->Radio()->tv;
        EXPECT_GT(tv->width(), 103 + 30) << "was 103 at every size";
        TreeSplit *handle = w->TreeSplitter();
        ASSERT_TRUE(handle->isVisible());
        EXPECT_TRUE(handle->geometry().contains(QPoint(tv->geometry().right(), tv->geometry().center().y())));

        const int before = tv->width();
        const QPoint from = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
        const QPoint to = from + QPoint(80, 0);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(handle->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, to);
        EXPECT_NEAR(tv->width(), before + 80, 2);
        RadioPane *r = w->Radio();
        EXPECT_EQ(r->LV->x(), tv->geometry().right());
        EXPECT_EQ(r->LV->geometry().right(), 760 - 10);
        EXPECT_EQ(r->LV_R->x(), r->LV->x());
        EXPECT_EQ(r->panel_radio->x(), r->LV->x() + 1);
        EXPECT_EQ(w->Library()->tv2->width(), tv->width());
        EXPECT_EQ(w->Library()->lv2->geometry(), r->LV->geometry());
        dragged = tv->width();

        // Shown beside a tree only.
        w->ShowLibraryView(false);
        EXPECT_TRUE(handle->isVisible());
        w->Library()->tv2->hide();
        EXPECT_FALSE(handle->isVisible());
        w->Library()->tv2->show();
        w->close();
    }
    auto w = inst.Start();
    ASSERT_EQ(w->size(), QSize(760, 560));
    EXPECT_NEAR(w->Radio()->tv->width(), dragged, 1);
    // Back at the skin's size the share holds: the tree is narrower, the list keeps room.
    w->resize(588, 442);
    EXPECT_LT(w->Radio()->tv->width(), dragged);
    EXPECT_GE(w->Radio()->LV->width(), 160);
    w->close();
}

TEST(WindowState, AStoredPlaceOffEveryScreenComesBackOntoOne) {
    // One 1920x1080 screen with a panel at its top, and a second one left of it.
    const QList<QRect> screens = {QRect(0, 32, 1920, 1048), QRect(-1280, 0, 1280, 1024)};
    const QSize least(588, 442);
    struct Case {
        const char *what;
        QRect saved, expected;
    } cases[] = {
        {"on the first screen", QRect(100, 100, 800, 600), QRect(100, 100, 800, 600)},
        {"on the second screen", QRect(-1200, 50, 700, 500), QRect(-1200, 50, 700, 500)},
        {"mostly hanging off the right, title reachable", QRect(1700, 200, 800, 600), QRect(1700, 200, 800, 600)},
        {"where a third screen was", QRect(2500, 300, 800, 600), QRect(1120, 300, 800, 600)},
        {"title above every screen", QRect(300, -400, 800, 600), QRect(300, 32, 800, 600)},
        {"below every screen", QRect(300, 5000, 800, 600), QRect(300, 480, 800, 600)},
        {"larger than the screen it was on", QRect(-1280, 0, 1600, 1200), QRect(-1280, 0, 1280, 1024)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlaceOnScreens(c.saved, screens, least, 30), c.expected) << c.what;

    // The window itself, reopened after the screen it stood on went away.
    Installation inst;
    {
        auto w = inst.Start();
        w->close();
    }
    {
        SettingsStore store(Ini(inst));
        store.WriteInteger("Window", "Left", 6000);
        store.WriteInteger("Window", "Top", -3000);
    }
    auto w = inst.Start();
    bool onAScreen = false;
    for (const QScreen *screen : QGuiApplication::screens())
        onAScreen = onAScreen || screen->availableGeometry().contains(w->geometry());
    EXPECT_TRUE(onAScreen) << w->geometry().x() << "," << w->geometry().y();
    EXPECT_EQ(w->size(), QSize(588, 442));
    w->close();
}
