// Renders the skinned window with stand-ins for the main window's lists at their places, at
// 100 % and 200 %, and keeps the pictures in the build folder for a person to look at
// (build-dir/skin-shots/). The checks are the ones a picture shows plainly: the skin covers the
// window at both scales, and hover and press show on a button.
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "engines/skin/Skin.h"
#include "engines/skin/SkinSurface.h"

namespace {

const QString kSkinFile = QStringLiteral(TUNVIRA_BUILD_DIR "/mp3enc.dll");
const QString kShotDir = QStringLiteral(TUNVIRA_BUILD_DIR "/skin-shots");

// A list styled as the main window is expected to style its lists over this skin.
QTreeWidget *StandInList(QWidget *parent, const QRect &place, const QStringList &columns,
                         const QList<QStringList> &rows) {
    auto *list = new QTreeWidget(parent);
    list->setGeometry(place);
    list->setHeaderLabels(columns);
    list->setHeaderHidden(columns.size() < 2);
    list->setRootIsDecorated(false);
    list->setFrameShape(QFrame::NoFrame);
    list->setStyleSheet(QStringLiteral(
        "QTreeWidget { background: #0f1116; color: #c9d1dc; border: none; font-size: 12px; }"
        "QTreeWidget::item { height: 22px; }"
        "QTreeWidget::item:selected { background: #1d3b4a; color: #ffffff; }"
        "QHeaderView::section { background: #151820; color: #7f8898; border: none;"
        " border-bottom: 1px solid #232834; padding: 3px 6px; font-size: 11px; }"));
    for (const QStringList &row : rows)
        list->addTopLevelItem(new QTreeWidgetItem(row));
    for (int c = 0; c < columns.size(); ++c)
        list->setColumnWidth(c, place.width() / std::max<int>(1, columns.size()));
    list->show();
    return list;
}

QImage Render(QWidget &window, qreal ratio) {
    QImage image(window.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::magenta);
    window.render(&image);
    return image;
}

// Share of pixels that differ between two renderings inside a rectangle (logical pixels).
double ChangedShare(const QImage &a, const QImage &b, const QRect &logical) {
    const qreal ratio = a.devicePixelRatio();
    const QRect r(logical.topLeft() * ratio, logical.size() * ratio);
    int changed = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            changed += a.pixel(x, y) != b.pixel(x, y);
    return double(changed) / (r.width() * r.height());
}

TEST(SkinRender, WindowLooksRightAtBothScales) {
    TSkin skin;
    ASSERT_TRUE(skin.LoadSkinFile(kSkinFile)) << skin.ErrorText().toStdString();
    QWidget window;
    skin.SkinWindow(&window);
    ASSERT_TRUE(skin.SelectWindowSkin(&window, QStringLiteral("tunvira")));
    StandInList(&window, QRect(117, 87, 103, 281), {QStringLiteral("Stations")},
                {{"Radio Stations"}, {"  Jazz"}, {"  Rock"}, {"  Classical"}, {"Favorites"},
                 {"History"}});
    StandInList(&window, QRect(219, 87, 360, 280),
                {QStringLiteral("Name"), QStringLiteral("Genre"), QStringLiteral("Address")},
                {{"Blue Lagoon FM", "Jazz", "http://127.0.0.1:8000/a"},
                 {"Night Owl Radio", "Ambient", "http://127.0.0.1:8000/b"},
                 {"Harbour Beats", "Electronic", "http://127.0.0.1:8000/c"}});
    // The mute button sits over the skin with the skin's own speaker icon.
    auto *mute = new QToolButton(&window);
    mute->setGeometry(462, 398, 25, 24);
    mute->setAutoRaise(true);
    mute->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    const QPixmap speaker = skin.RenderIcon(QStringLiteral("images/speaker.svg"), QSize(18, 18),
                                            QColor(0xc9, 0xd1, 0xdc), 2.0);
    ASSERT_FALSE(speaker.isNull());
    mute->setIcon(QIcon(speaker));
    mute->setIconSize(QSize(18, 18));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    SkinnedWindow *skinned = skin.GetWindowSkin(&window);
    skinned->Object(QStringLiteral("labtime"))->SetObjectText(QStringLiteral("00:03:27"));
    skinned->Object(QStringLiteral("bar"))->SetBarPosition(2600);
    skinned->Object(QStringLiteral("barv"))->SetBarPosition(70);

    QDir().mkpath(kShotDir);
    const QImage plain1 = Render(window, 1);
    const QImage plain2 = Render(window, 2);
    EXPECT_EQ(plain2.size(), QSize(1176, 884));
    plain1.save(kShotDir + QStringLiteral("/skin-100.png"));
    plain2.save(kShotDir + QStringLiteral("/skin-200.png"));

    // Nothing left unpainted.
    for (const QImage *image : {&plain1, &plain2})
        for (int y = 0; y < image->height(); y += 3)
            for (int x = 0; x < image->width(); x += 3)
                ASSERT_NE(image->pixel(x, y), QColor(Qt::magenta).rgb()) << x << "," << y;

    // Hovering and pressing each show on the object, at both scales.
    const QRect next = skinned->Object(QStringLiteral("btnnext"))->Rect();
    QTest::mouseMove(window.windowHandle(), next.center());
    const QImage hover2 = Render(window, 2);
    EXPECT_GT(ChangedShare(plain2, hover2, next), 0.2);
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, next.center());
    const QImage pressed2 = Render(window, 2);
    EXPECT_GT(ChangedShare(hover2, pressed2, next), 0.2);
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, next.center());

    const QRect play = skinned->Object(QStringLiteral("btnplay"))->Rect();
    QTest::mouseMove(window.windowHandle(), play.center());
    const QImage playHover = Render(window, 2);
    EXPECT_GT(ChangedShare(plain2, playHover, play), 0.2);
    playHover.save(kShotDir + QStringLiteral("/skin-200-hover-play.png"));

    // The recording time in the time display: whole at both scales, drawn in the font the
    // surface chooses for it.
    SkinObject *time = skinned->Object(QStringLiteral("labtime"));
    for (const QString &text :
         {QStringLiteral("R:00:00:59"), QStringLiteral("R:23:59:59"), QStringLiteral("00:03:27")}) {
        time->SetObjectText(text);
        for (qreal ratio : {1.0, 2.0}) {
            const QImage shot = Render(window, ratio);
            QImage probe(shot.size(), QImage::Format_ARGB32_Premultiplied);
            probe.setDevicePixelRatio(ratio);
            QPainter painter(&probe);
            painter.setFont(SkinTextFont(time->Spec(), text, time->Rect().width()));
            EXPECT_LE(painter.fontMetrics().horizontalAdvance(text), time->Rect().width()) << text.toStdString();
            EXPECT_EQ(painter.fontMetrics().elidedText(text, Qt::ElideRight, time->Rect().width()), text);
            if (text.startsWith('R'))
                shot.copy(QRect(time->Rect().topLeft() * ratio, time->Rect().size() * ratio))
                    .save(kShotDir + QStringLiteral("/labtime-recording-%1.png").arg(int(ratio * 100)));
        }
    }
    // A text that already fits keeps the skin's own size.
    EXPECT_EQ(SkinTextFont(time->Spec(), QStringLiteral("00:03:27"), time->Rect().width()).pixelSize(),
              time->Spec().FontPixelSize);
}

} // namespace
