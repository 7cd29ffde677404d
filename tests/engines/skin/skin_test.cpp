// The skin engine on the built skin file: every named object reports the user's actions,
// bars keep their ranges, and a damaged skin file is refused with a clear message.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "engines/skin/Skin.h"

namespace {

const QString kSkinFile = QStringLiteral(TUNVIRA_BUILD_DIR "/mp3enc.dll");

// Every object the main window dispatches or reads, plus the title bar's own two.
const QStringList kButtons = {"file",   "tools",  "settings", "help",    "radio",  "local",
                              "rip",    "options", "btnplay", "btnstop", "btnrec", "btnpre",
                              "btnnext", "search", "add",     "remove",  "up",     "down",
                              "vj",     "vjj",    "min",      "close"};

QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// The bytes of a name as the bundle's name table stores it (UTF-16, big-endian).
QByteArray BundleName(const QString &name) {
    QByteArray out;
    for (QChar c : name) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xff));
    }
    return out;
}

class SkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_skin.LoadSkinFile(kSkinFile)) << m_skin.ErrorText().toStdString();
        m_window.setWindowTitle(QStringLiteral("Tunvira V1.00"));
        m_skin.SkinWindow(&m_window);
        ASSERT_TRUE(m_skin.SelectWindowSkin(&m_window, QStringLiteral("tunvira")));
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    SkinObject *Object(const QString &name) {
        SkinnedWindow *skinned = m_skin.GetWindowSkin(&m_window);
        return skinned ? skinned->Object(name) : nullptr;
    }

    TSkin m_skin;
    QWidget m_window;
};

TEST_F(SkinTest, WindowIsFramelessAtTheSkinSize) {
    EXPECT_EQ(m_window.size(), QSize(588, 442));
    EXPECT_TRUE(m_window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(m_skin.SelectWindowSkin(&m_window, QStringLiteral("Tunvira")));
    EXPECT_EQ(m_skin.GetWindowSkin(&m_window)->SkinName(), QStringLiteral("tunvira"));
}

TEST_F(SkinTest, EveryNamedButtonReportsPressReleaseAndClick) {
    QSignalSpy clicks(&m_skin, &TSkin::OnClick);
    QSignalSpy downs(&m_skin, &TSkin::OnMouseDown);
    QSignalSpy ups(&m_skin, &TSkin::OnMouseUp);
    for (const QString &name : kButtons) {
        SCOPED_TRACE(name.toStdString());
        SkinObject *object = Object(name);
        ASSERT_NE(object, nullptr);
        clicks.clear();
        downs.clear();
        ups.clear();
        QTest::mouseClick(m_window.windowHandle(), Qt::LeftButton, {}, object->Rect().center());
        ASSERT_EQ(clicks.size(), 1);
        auto *source = clicks[0][0].value<ISkinObject *>();
        EXPECT_EQ(source->GetObjectName(), name);
        ASSERT_EQ(downs.size(), 1);
        ASSERT_EQ(ups.size(), 1);
        // The pointer is reported relative to the object.
        const QPoint rel = object->Rect().center() - object->Rect().topLeft();
        EXPECT_EQ(downs[0][2].toInt(), rel.x());
        EXPECT_EQ(downs[0][3].toInt(), rel.y());
        EXPECT_EQ(downs[0][1].value<Qt::MouseButton>(), Qt::LeftButton);
    }
}

TEST_F(SkinTest, ClickNeedsPressAndReleaseOnTheSameObject) {
    QSignalSpy clicks(&m_skin, &TSkin::OnClick);
    QSignalSpy ups(&m_skin, &TSkin::OnMouseUp);
    const QRect play = Object("btnplay")->Rect();
    const QRect stop = Object("btnstop")->Rect();
    QTest::mousePress(m_window.windowHandle(), Qt::LeftButton, {}, play.center());
    QTest::mouseMove(m_window.windowHandle(), stop.center());
    QTest::mouseRelease(m_window.windowHandle(), Qt::LeftButton, {}, stop.center());
    EXPECT_EQ(clicks.size(), 0);
    ASSERT_EQ(ups.size(), 1); // the pressed object still hears the release
    EXPECT_EQ(ups[0][0].value<ISkinObject *>()->GetObjectName(), QStringLiteral("btnplay"));

    // A right click reports press and release but is no click.
    QTest::mouseClick(m_window.windowHandle(), Qt::RightButton, {}, play.center());
    EXPECT_EQ(clicks.size(), 0);
    EXPECT_EQ(ups.size(), 2);
}

TEST_F(SkinTest, ViewButtonsKeepOneChecked) {
    EXPECT_TRUE(Object("radio")->IsChecked());
    QTest::mouseClick(m_window.windowHandle(), Qt::LeftButton, {}, Object("rip")->Rect().center());
    EXPECT_TRUE(Object("rip")->IsChecked());
    EXPECT_FALSE(Object("radio")->IsChecked());
    EXPECT_FALSE(Object("local")->IsChecked());
    EXPECT_FALSE(Object("options")->IsChecked()); // not in the group
    m_skin.GetWindowSkin(&m_window)->CheckObject(Object("local"));
    EXPECT_TRUE(Object("local")->IsChecked());
    EXPECT_FALSE(Object("rip")->IsChecked());
}

TEST_F(SkinTest, ChildWidgetOverTheSkinTakesTheClick) {
    QSignalSpy clicks(&m_skin, &TSkin::OnClick);
    auto *cover = new QWidget(&m_window);
    cover->setGeometry(Object("add")->Rect());
    cover->show();
    QTest::mouseClick(m_window.windowHandle(), Qt::LeftButton, {}, Object("add")->Rect().center());
    EXPECT_EQ(clicks.size(), 0);
    delete cover;
    QTest::mouseClick(m_window.windowHandle(), Qt::LeftButton, {}, Object("add")->Rect().center());
    EXPECT_EQ(clicks.size(), 1);
}

TEST_F(SkinTest, LookupIsExactAndInterfacesFollowTheKind) {
    SkinnedWindow *skinned = m_skin.GetWindowSkin(&m_window);
    EXPECT_EQ(skinned->FindObject(QStringLiteral("BtnPlay")), nullptr);
    EXPECT_EQ(skinned->FindObject(QStringLiteral("btnplay ")), nullptr);
    EXPECT_EQ(skinned->FindObject(QString()), nullptr);
    EXPECT_EQ(m_skin.GetWindowSkin(nullptr), nullptr);

    ISkinObject *time = skinned->FindObject(QStringLiteral("labtime"));
    ASSERT_NE(time, nullptr);
    ASSERT_NE(time->QueryText(), nullptr);
    ASSERT_NE(time->QueryCommon(), nullptr);
    EXPECT_EQ(time->QueryBar(), nullptr);
    time->QueryText()->SetObjectText(QStringLiteral("01:02:03"));
    time->QueryCommon()->RedrawObject();
    EXPECT_EQ(time->QueryText()->GetObjectText(), QStringLiteral("01:02:03"));

    for (const char *barName : {"bar", "barv"}) {
        ISkinObject *bar = skinned->FindObject(QString::fromLatin1(barName));
        ASSERT_NE(bar, nullptr);
        EXPECT_NE(bar->QueryBar(), nullptr);
        EXPECT_NE(bar->QueryCommon(), nullptr);
        EXPECT_EQ(bar->QueryText(), nullptr);
    }
    ISkinObject *play = skinned->FindObject(QStringLiteral("btnplay"));
    EXPECT_EQ(play->QueryText(), nullptr);
    EXPECT_EQ(play->QueryBar(), nullptr);
    EXPECT_NE(play->QueryCommon(), nullptr);
}

TEST_F(SkinTest, BarsClampToTheirRanges) {
    struct Case {
        const char *name;
        int maximum;
    };
    for (const Case &c : {Case{"bar", 7500}, Case{"barv", 100}}) {
        SCOPED_TRACE(c.name);
        ISkinBar *bar = Object(c.name)->QueryBar();
        bar->SetBarPosition(c.maximum + 1);
        EXPECT_EQ(bar->GetBarPosition(), c.maximum);
        bar->SetBarPosition(-1);
        EXPECT_EQ(bar->GetBarPosition(), 0);
        bar->SetBarPosition(c.maximum / 3);
        EXPECT_EQ(bar->GetBarPosition(), c.maximum / 3);
    }
}

TEST_F(SkinTest, VolumeBarTracksTheDraggedThumb) {
    SkinObject *barv = Object("barv");
    barv->SetBarPosition(50);
    QSignalSpy tracks(&m_skin, &TSkin::OnScrollTrack);
    const QRect r = barv->Rect();
    QTest::mousePress(m_window.windowHandle(), Qt::LeftButton, {}, r.center());
    QTest::mouseMove(m_window.windowHandle(), QPoint(r.left() - 40, r.center().y()));
    QTest::mouseMove(m_window.windowHandle(), QPoint(r.right() + 40, r.center().y()));
    QTest::mouseRelease(m_window.windowHandle(), Qt::LeftButton, {}, QPoint(r.right() + 40, r.center().y()));
    ASSERT_GE(tracks.size(), 2);
    for (const QList<QVariant> &signal : tracks) {
        EXPECT_EQ(signal[0].value<ISkinObject *>()->GetObjectName(), QStringLiteral("barv"));
        EXPECT_GE(signal[1].toInt(), 0);
        EXPECT_LE(signal[1].toInt(), 100);
    }
    // Pulled past both ends, it went to 0 and then to 100.
    QList<int> seen;
    for (const QList<QVariant> &signal : tracks)
        seen << signal[1].toInt();
    EXPECT_TRUE(seen.contains(0));
    EXPECT_EQ(seen.last(), 100);
    EXPECT_EQ(barv->GetBarPosition(), 100);
}

TEST_F(SkinTest, SeekBarFollowsThePointerBeforeMouseDownIsReported) {
    SkinObject *bar = Object("bar");
    const QRect r = bar->Rect();
    int positionAtDown = -1;
    int positionAtUp = -1;
    QPoint downAt, upAt;
    QObject::connect(&m_skin, &TSkin::OnMouseDown,
                     [&](ISkinObject *source, Qt::MouseButton, int x, int y) {
                         positionAtDown = source->QueryBar()->GetBarPosition();
                         downAt = QPoint(x, y);
                     });
    QObject::connect(&m_skin, &TSkin::OnMouseUp,
                     [&](ISkinObject *source, Qt::MouseButton, int x, int y) {
                         positionAtUp = source->QueryBar()->GetBarPosition();
                         upAt = QPoint(x, y);
                     });
    QTest::mousePress(m_window.windowHandle(), Qt::LeftButton, {}, r.center());
    // Near the middle of a 0-7500 bar, within a pixel's worth.
    EXPECT_NEAR(positionAtDown, 3750, 7500 / (r.width() - 12) + 1);
    EXPECT_EQ(downAt, r.center() - r.topLeft());
    QTest::mouseMove(m_window.windowHandle(), QPoint(r.right() + 30, r.center().y()));
    QTest::mouseRelease(m_window.windowHandle(), Qt::LeftButton, {}, QPoint(r.right() + 30, r.center().y()));
    EXPECT_EQ(positionAtUp, 7500);
    EXPECT_EQ(upAt.x(), r.width() - 1 + 30);
}

TEST_F(SkinTest, TitleAreaDragsTheWindow) {
    const QPoint before = m_window.pos();
    QTest::mousePress(m_window.windowHandle(), Qt::LeftButton, {}, QPoint(150, 15));
    QTest::mouseMove(m_window.windowHandle(), QPoint(190, 35));
    // The window went along, so the pointer is back at its old place in the window.
    QTest::mouseRelease(m_window.windowHandle(), Qt::LeftButton, {}, QPoint(150, 15));
    EXPECT_EQ(m_window.pos() - before, QPoint(40, 20));
}

TEST_F(SkinTest, ProgramStateSurvivesReloadingTheSkin) {
    Object("labtime")->SetObjectText(QStringLiteral("00:12:34"));
    Object("barv")->SetBarPosition(42);
    ASSERT_TRUE(m_skin.LoadSkinFile(kSkinFile));
    EXPECT_EQ(Object("labtime")->GetObjectText(), QStringLiteral("00:12:34"));
    EXPECT_EQ(Object("barv")->GetBarPosition(), 42);
    QSignalSpy clicks(&m_skin, &TSkin::OnClick);
    QTest::mouseClick(m_window.windowHandle(), Qt::LeftButton, {}, Object("btnstop")->Rect().center());
    EXPECT_EQ(clicks.size(), 1);
}

// Damaged skin files: each is refused with a message naming the file and the fault, and the
// skin loaded before stays in use.
TEST_F(SkinTest, DamagedSkinFilesAreRefusedClearly) {
    const QByteArray good = ReadAll(kSkinFile);
    ASSERT_FALSE(good.isEmpty());
    QTemporaryDir dir;

    auto renamed = [&](const QString &from, const QString &to) {
        QByteArray bytes = good;
        const qsizetype at = bytes.indexOf(BundleName(from));
        EXPECT_GE(at, 0) << from.toStdString();
        bytes.replace(at, BundleName(to).size(), BundleName(to));
        return bytes;
    };
    QByteArray badJson = good;
    badJson.replace(badJson.indexOf("\"skins\""), 7, "\"skins\'");

    struct Case {
        QString name;
        QByteArray bytes;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"empty.dll", QByteArray(), "not a skin bundle"},
        {"text.dll", QByteArray("this is not a skin at all, just some words"), "not a skin bundle"},
        {"cut.dll", good.left(good.size() / 2), "outside the file"},
        {"nolayout.dll", renamed("skin.json", "skim.json"), "holds no skin.json"},
        {"badjson.dll", badJson, "not valid JSON"},
        {"noimage.dll", renamed("background.svg", "backgroumd.svg"),
         "\"images/background.svg\" is missing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = WriteFile(dir, c.name, c.bytes);
        EXPECT_FALSE(m_skin.LoadSkinFile(path));
        EXPECT_TRUE(m_skin.ErrorText().contains(c.name)) << m_skin.ErrorText().toStdString();
        EXPECT_TRUE(m_skin.ErrorText().contains(c.expected)) << m_skin.ErrorText().toStdString();
    }
    EXPECT_FALSE(m_skin.LoadSkinFile(dir.filePath("absent.dll")));
    EXPECT_TRUE(m_skin.ErrorText().contains("does not exist"));

    // The window kept the skin it had.
    QSignalSpy clicks(&m_skin, &TSkin::OnClick);
    QTest::mouseClick(m_window.windowHandle(), Qt::LeftButton, {}, Object("btnplay")->Rect().center());
    EXPECT_EQ(clicks.size(), 1);
}

// Every cut and a spread of flipped bytes: the load either succeeds or fails with a message,
// and never reads outside the file (the sanitizer build watches).
TEST(SkinFileDamage, CutsAndFlippedBytesNeverCrash) {
    const QByteArray good = ReadAll(kSkinFile);
    ASSERT_FALSE(good.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mp3enc.dll"));
    auto tryLoad = [&](const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        TSkin skin;
        if (!skin.LoadSkinFile(path)) {
            EXPECT_FALSE(skin.ErrorText().isEmpty());
        }
    };
    for (qsizetype cut = 0; cut < good.size(); cut += (cut < 128 ? 1 : 211))
        tryLoad(good.left(cut));
    for (qsizetype at = 0; at < good.size(); at += (at < 128 ? 1 : 97)) {
        QByteArray bytes = good;
        bytes[at] = char(bytes[at] ^ 0xff);
        tryLoad(bytes);
    }
}

} // namespace

// A larger window: whatever lies beyond the skin's stretch column and row follows the window's
// edges, what crosses them grows, what lies before them stays; the background fills the growth.
TEST_F(SkinTest, GrowingTheWindowMovesTheFarPartsAndGrowsTheMiddle) {
    auto *list = new QWidget(&m_window); // laid over the skin like the station list
    list->setGeometry(219, 87, 360, 280);
    auto *corner = new QWidget(&m_window); // like the mute button by the volume bar
    corner->setGeometry(462, 398, 25, 24);
    auto *side = new QWidget(&m_window); // left of and above both lines
    side->setGeometry(117, 87, 103, 100);
    const QRect play = Object("btnplay")->Rect(), vjj = Object("vjj")->Rect(), bar = Object("bar")->Rect();
    const QRect closeBox = Object("close")->Rect();

    m_window.resize(588 + 200, 442 + 100);
    EXPECT_EQ(Object("btnplay")->Rect(), play.translated(0, 100));
    EXPECT_EQ(Object("bar")->Rect(), bar.translated(0, 100));
    EXPECT_EQ(Object("vjj")->Rect(), vjj.translated(200, 100));
    EXPECT_EQ(Object("close")->Rect(), closeBox.translated(200, 0));
    EXPECT_EQ(list->geometry(), QRect(219, 87, 560, 380));
    EXPECT_EQ(corner->geometry(), QRect(662, 498, 25, 24));
    EXPECT_EQ(side->geometry(), QRect(117, 87, 103, 100));

    // The far corner is the skin's own edge, not a smear or an unpainted area; the moved
    // close box answers where it is drawn.
    const QImage shot = m_window.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(788, 542));
    const QImage original = [] {
        TSkin skin;
        skin.LoadSkinFile(kSkinFile);
        QWidget plain;
        skin.SkinWindow(&plain);
        skin.SelectWindowSkin(&plain, QStringLiteral("tunvira"));
        return plain.grab().toImage();
    }();
    for (const QPoint &p : {QPoint(587, 441), QPoint(587, 0), QPoint(0, 441), QPoint(580, 435)})
        EXPECT_EQ(shot.pixel(p + QPoint(p.x() > 459 ? 200 : 0, p.y() > 240 ? 100 : 0)), original.pixel(p))
            << p.x() << "," << p.y();
    QSignalSpy clicks(&m_skin, &TSkin::OnClick);
    QTest::mouseClick(m_window.windowHandle(), Qt::LeftButton, {}, closeBox.center() + QPoint(200, 0));
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks[0][0].value<ISkinObject *>()->GetObjectName(), QStringLiteral("close"));

    // Back to the skin's size, everything is where it began; smaller is refused.
    m_window.resize(300, 200);
    EXPECT_EQ(m_window.size(), QSize(588, 442));
    EXPECT_EQ(Object("vjj")->Rect(), vjj);
    EXPECT_EQ(list->geometry(), QRect(219, 87, 360, 280));
    EXPECT_EQ(corner->geometry(), QRect(462, 398, 25, 24));

    // Without a window manager to do it, dragging the bottom-right corner sizes the window.
    QTest::mousePress(m_window.windowHandle(), Qt::LeftButton, {}, QPoint(586, 440));
    QTest::mouseMove(m_window.windowHandle(), QPoint(626, 470));
    QTest::mouseRelease(m_window.windowHandle(), Qt::LeftButton, {}, QPoint(626, 470));
    EXPECT_EQ(m_window.size(), QSize(628, 472));
}
