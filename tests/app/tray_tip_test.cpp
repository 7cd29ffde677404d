/*
 * Checks the text BuildTrayTip makes from a TrayTipInput, with clock and locale fixed so the idle
 * tip is predictable. The table covers what is named when nothing, a station, a local file or a CD
 * track plays, and a local file wins over a station. Its last two rows check that long titles are
 * cut by whole characters.
 */
#include "app/TrayIcon.h"

#include <gtest/gtest.h>

namespace {

const QString kEighty = QString(80, QLatin1Char('x'));
// One character, but two QChar units in UTF-16.
const QString kFace = QString::fromUcs4(U"\U0001F600");

struct TipCase {
    const char *name;
    bool station;
    const char *title;
    bool local;
    const char *path;
    bool cd;
    QString expected;
};

TEST(TrayTip, FromWhatPlays) {
    // The prefix takes 9 characters, so left(63) keeps 54 of the 80 x's.
    const QString title80 = QStringLiteral("Now play\uFF1A") + kEighty;
    // The 63rd character lies outside the basic plane: counted as one, it stays whole.
    const QString faceAtCut = QString(53, QLatin1Char('y')) + kFace + QStringLiteral("zz");
    const TipCase cases[] = {
        {"nothing", false, "", false, "", false, QStringLiteral("Now\uFF1A3/5/24 2:07:09 PM")},
        {"station", true, "Artist - Song", false, "", false, QStringLiteral("Now play\uFF1AArtist - Song")},
        {"station and local track", true, "Artist - Song", true, "/music/Band/Track 01.mp3", false,
         QStringLiteral("Now play\uFF1ATrack 01.mp3")},
        {"cd track", false, "", false, "", true, QStringLiteral("Now play\uFF1ASide B")},
        {"80-character title", true, "", false, "", false, title80.left(63)},
        {"character at the cut", true, "", false, "", false,
         QStringLiteral("Now play\uFF1A") + faceAtCut.left(55)},
    };
    for (const TipCase &c : cases) {
        TrayTipInput input;
        input.now = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
        input.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        input.stationPlaying = c.station;
        input.streamTitle = QString::fromUtf8(c.title);
        // These two rows leave their title empty and are recognised by name, so renaming one means
        // changing it here too.
        if (QString(c.name) == "80-character title")
            input.streamTitle = kEighty;
        if (QString(c.name) == "character at the cut")
            input.streamTitle = faceAtCut;
        input.localPlaying = c.local;
        input.localFilePath = QString::fromUtf8(c.path);
        input.cdPlaying = c.cd;
        input.cdTrackText = QStringLiteral("Side B");
        const QString tip = BuildTrayTip(input);
        EXPECT_EQ(tip, c.expected) << c.name;
        // Counted in code points: the tip cut after the face has 9 + 53 + 1 = 63 of them, though
        // QString::size() would say 64.
        EXPECT_LE(tip.toUcs4().size(), kMaxTrayTip) << c.name;
    }
}

} // namespace
