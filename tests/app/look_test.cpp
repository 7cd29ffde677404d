// Every window, menu and message box shares the skin's dark look; message icons are drawn for
// the screen's scale, and the text the program shows has real glyphs.
#include "app/MainStyle.h"
#include "support/Contrast.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRawFont>
#include <QStyle>
#include <QTest>
#include <QTextLayout>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

QColor CommonColour(const QImage &image, const QRect &area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most)
            best = it.key(), most = it.value();
    return QColor(best);
}

// Dark: closer to black than to the desktop's light grey by a wide margin.
bool IsDark(const QColor &c) { return Contrast::Ratio(c, Qt::black) < 1.6; }

// Sum of squared steps between neighbours: an edge spread over two pixels scores half of one
// drawn in one, so an enlarged picture scores lower than one drawn at its size (the four
// icons score 1.37 to 1.57 times their enlarged 100 % pictures; an enlarged one, 1).
double EdgeEnergy(const QImage &image) {
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int y = 0; y + 1 < img.height(); ++y)
        for (int x = 0; x + 1 < img.width(); ++x) {
            const QRgb p = img.pixel(x, y), r = img.pixel(x + 1, y), d = img.pixel(x, y + 1);
            for (int shift : {24, 16, 8, 0}) { // alpha, red, green, blue
                auto channel = [shift](QRgb v) { return int((v >> shift) & 0xff); };
                const double a = channel(r) - channel(p), b = channel(d) - channel(p);
                sum += a * a + b * b;
            }
        }
    return sum;
}

} // namespace

TEST(Look, MessageBoxesAndMenusAreDarkWithReadableText) {
    ApplyApplicationLook(*qApp);

    QMessageBox box(QMessageBox::Question, QStringLiteral("Are you sure?"), QStringLiteral("Close it now?"),
                    QMessageBox::Yes | QMessageBox::No);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Are you sure?"));
    const QImage boxShot = box.grab().toImage();
    EXPECT_TRUE(IsDark(CommonColour(boxShot, boxShot.rect()))) << CommonColour(boxShot, boxShot.rect()).name().toStdString();
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Close it now?"));
    const QRect text(label->mapTo(&box, QPoint(0, 0)), label->size());
    EXPECT_GE(Contrast::OfArea(boxShot, text), 4.5);
    QAbstractButton *yes = box.button(QMessageBox::Yes);
    EXPECT_GE(Contrast::OfArea(boxShot, QRect(yes->mapTo(&box, QPoint(0, 0)), yes->size()).adjusted(3, 3, -3, -3)), 4.5);

    QMenu menu;
    for (const char *entry : {"Add file", "Add URL", "Rescan"})
        menu.addAction(QString::fromLatin1(entry));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Exit"))->setEnabled(false);
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const QImage menuShot = menu.grab().toImage();
    EXPECT_TRUE(IsDark(CommonColour(menuShot, menuShot.rect())));
    for (QAction *action : menu.actions()) {
        if (action->isSeparator())
            continue;
        // Disabled entries are dimmed yet still legible.
        EXPECT_GE(Contrast::OfArea(menuShot, menu.actionGeometry(action)), action->isEnabled() ? 4.5 : 3.0)
            << action->text().toStdString();
    }
    menu.close();
}

TEST(Look, MessageIconsAreDrawnForTheScaleOfTheScreen) {
    ApplyApplicationLook(*qApp);
    for (auto [kind, pixmap] : {std::pair{QMessageBox::Information, QStyle::SP_MessageBoxInformation},
                                std::pair{QMessageBox::Question, QStyle::SP_MessageBoxQuestion},
                                std::pair{QMessageBox::Warning, QStyle::SP_MessageBoxWarning},
                                std::pair{QMessageBox::Critical, QStyle::SP_MessageBoxCritical}}) {
        SCOPED_TRACE(int(kind));
        const QIcon icon = QApplication::style()->standardIcon(pixmap);
        const QPixmap twice = icon.pixmap(QSize(32, 32), 2.0);
        ASSERT_EQ(twice.size(), QSize(64, 64));
        EXPECT_EQ(twice.devicePixelRatio(), 2.0);
        const QImage enlarged = icon.pixmap(QSize(32, 32), 1.0)
                                    .toImage()
                                    .scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_GT(EdgeEnergy(twice.toImage()), 1.2 * EdgeEnergy(enlarged));

        // The message box shows this icon, not the platform's.
        QMessageBox box(kind, QStringLiteral("friendly reminds"), QStringLiteral("Rescan"), QMessageBox::Ok);
        const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
        EXPECT_EQ(box.iconPixmap().toImage(), icon.pixmap(QSize(side, side), box.devicePixelRatio()).toImage());
    }
}

// The tray tip ("Now：…") and the labels draw the full-width colon from a font that has it.
TEST(Look, TheFullWidthColonHasARealGlyph) {
    ApplyApplicationLook(*qApp);
    const char32_t colon = 0xFF1A;
    bool installed = false;
    for (const QString &family : FallbackFamilies())
        if (QFontDatabase::hasFamily(family) && QRawFont::fromFont(QFont(family)).supportsCharacter(colon))
            installed = true;
    if (!installed) {
        const char *why = "no installed font has U+FF1A; scripts/deps.sh installs fonts-droid-fallback";
        if (qEnvironmentVariableIsSet("CI"))
            GTEST_FAIL() << why;
        GTEST_SKIP() << why;
    }
    const QString tip = QStringLiteral("Now：12/15/26 3:04:05 PM");
    for (const QFont &font : {QToolTip::font(), QApplication::font("QLabel"), QApplication::font()}) {
        SCOPED_TRACE(font.toString().toStdString());
        EXPECT_TRUE(QFontMetrics(font).inFontUcs4(colon));
        QTextLayout layout(tip, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns(3, 1);
        ASSERT_FALSE(runs.isEmpty());
        for (const QGlyphRun &run : runs) {
            EXPECT_TRUE(run.rawFont().supportsCharacter(colon)) << run.rawFont().familyName().toStdString();
            for (quint32 glyph : run.glyphIndexes())
                EXPECT_NE(glyph, 0u) << "drawn as the missing-glyph box";
        }
    }
}
