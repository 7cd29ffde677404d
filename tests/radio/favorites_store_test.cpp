/*
 * Checks the rules for filing stations and the choice of what a tree node lists, without any
 * window. The store tests call FavoritesStore on real files in a temporary folder and read those
 * files back, so both the returned result and the stored records are compared. The query tests
 * first check which file, field and menu entries a node stands for, then how Select filters a file
 * by text.
 */
#include "radio/FavoritesStore.h"
#include "radio/StationQueries.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The record's fields run home, stream, genre, name, while the parameters begin with the name, so
// the reordering happens here.
StationRecord Station(const QString &name, const QString &stream, const QString &genre = "Jazz",
                      const QString &home = "http://home.example/") {
    return StationRecord{home, stream, genre, name};
}

class FavoritesStoreTest : public ::testing::Test {
protected:
    // Both files must exist before a store call: AddFavorite answers NoFile for a missing one
    // instead of creating it.
    void SetUp() override {
        m_data = m_dir.path() + "/";
        for (const char *name : {"history.dat", "favorites.dat"})
            QFile(m_data + name).open(QIODevice::WriteOnly);
    }
    QStringList Names(const QString &file) const {
        QStringList names;
        for (const StationRecord &r : StationFile(m_data + file).ReadAll())
            names << r.Name;
        return names;
    }
    QTemporaryDir m_dir;
    QString m_data;
};

} // namespace

TEST_F(FavoritesStoreTest, FavouritesAskForEachDuplicateAndNeverAddOne) {
    FavoritesStore store(m_data);
    using Result = FavoritesStore::AddResult;
    int asked = 0;
    bool answer = true;
    // Counts the questions and gives the answer set at that moment, so the test can switch from OK
    // to Cancel between calls.
    const auto confirm = [&] {
        ++asked;
        return answer;
    };
    EXPECT_EQ(store.AddFavorite(Station("A1", "http://a/"), confirm), Result::Added);
    EXPECT_EQ(store.AddFavorite(Station("A2", "http://b/"), confirm), Result::Added);
    EXPECT_EQ(store.AddFavorite(Station("A3", "http://b/"), confirm), Result::AlreadyListed);
    EXPECT_EQ(asked, 1);
    // Two matches: OK goes on to the second question, Cancel ends the walk at the first.
    StationFile(m_data + "favorites.dat").Append(Station("A4", "http://b/"));
    asked = 0;
    EXPECT_EQ(store.AddFavorite(Station("A5", "http://b/"), confirm), Result::AlreadyListed);
    EXPECT_EQ(asked, 2);
    answer = false;
    asked = 0;
    EXPECT_EQ(store.AddFavorite(Station("A5", "http://b/"), confirm), Result::AlreadyListed);
    EXPECT_EQ(asked, 1);
    // 25 characters plus 30 make 55 bytes, more than the 50 an entry holds.
    const QString longAddress = "http://radio.example.com/" + QString(30, 'x');
    EXPECT_EQ(store.AddFavorite(Station("L", longAddress), confirm), Result::AddressTooLong);
    EXPECT_EQ(Names("favorites.dat"), (QStringList{"A1", "A2", "A4"}));

    // One address takes out one record: A2 goes, A4 with the same address stays, and the unknown
    // address adds nothing to the count.
    EXPECT_EQ(store.RemoveFavorites({"http://b/", "http://none/"}), 1);
    EXPECT_EQ(Names("favorites.dat"), (QStringList{"A1", "A4"}));
    EXPECT_FALSE(QFile::exists(m_data + "temp.dat"));

    // With the file gone, adding reports NoFile and must not bring the file back.
    QFile::remove(m_data + "favorites.dat");
    EXPECT_EQ(store.AddFavorite(Station("N", "http://n/"), confirm), Result::NoFile);
    EXPECT_FALSE(QFile::exists(m_data + "favorites.dat"));
}

TEST_F(FavoritesStoreTest, HistoryKeepsOneEntryPerStoredName) {
    FavoritesStore store(m_data);
    // Longer than the 100 characters a stored name keeps, so the cut takes part in the comparison
    // of names.
    const QString longName = QString(120, 'n');
    struct Case {
        StationRecord station;
        std::optional<QString> entered;
    };
    // The cases run in order against one file, so each depends on the entries before it. The
    // second "One" is turned away because the first is stored, and the last case because its first
    // 100 characters equal the name stored just before. A result of nullopt means nothing was
    // entered, while an empty string is an entry without a name.
    const Case cases[] = {
        {Station("One", "http://1/"), "One"},
        {Station("One", "http://other/"), std::nullopt},            // the name is the key
        {Station("", "http://blank/", "", ""), std::nullopt},      // nothing to show it by
        {Station("", "http://genre/", "Rock", ""), ""},             // a genre is enough
        {Station("Long", "http://" + QString(50, 'x')), std::nullopt}, // would replay another stream
        {Station(longName, "http://2/"), QString(100, 'n')},
        {Station(longName + "more", "http://3/"), std::nullopt},    // same name once cut
    };
    for (const Case &c : cases)
        EXPECT_EQ(store.EnterHistory(c.station), c.entered) << c.station.StreamUrl.toStdString();
    EXPECT_EQ(Names("history.dat"), (QStringList{"One", "", QString(100, 'n')}));
    // Clearing cuts the file to zero bytes but keeps it in place.
    store.ClearHistory();
    EXPECT_EQ(QFile(m_data + "history.dat").size(), 0);
    EXPECT_TRUE(QFile::exists(m_data + "history.dat"));
}

TEST(StationQueriesTest, TreeNodesChooseFileFieldAndMenuEntries) {
    using Source = StationQueries::NodeList::Source;
    // topRow is the top-level node the clicked one belongs to and depth its level below that. Row
    // 1 at depth 1 filters radio.dat by genre, row 2 at depth 1 filters history.dat by name, and
    // row 3 at depth 2 goes to radio.dat by genre, not to favorites.dat.
    struct Case {
        int topRow, depth;
        Source from;
        const char *file;
        bool matchAll;
        StationField field;
        bool clearHistory, delFavorites, selectsClicked;
    };
    const Case cases[] = {
        {0, 0, Source::NowPlaying, "", false, StationField::Name, false, false, false},
        {1, 0, Source::File, "radio.dat", true, StationField::Name, false, false, true},
        {2, 0, Source::File, "history.dat", true, StationField::Name, true, false, false},
        {3, 0, Source::File, "favorites.dat", true, StationField::Name, false, true, true},
        {4, 0, Source::None, "", false, StationField::Name, false, false, false},
        {1, 1, Source::File, "radio.dat", false, StationField::Genre, false, false, true},
        {2, 1, Source::File, "history.dat", false, StationField::Name, false, false, false},
        {3, 1, Source::File, "favorites.dat", false, StationField::Name, false, true, false},
        {3, 2, Source::File, "radio.dat", false, StationField::Genre, false, false, true},
    };
    for (const Case &c : cases) {
        const StationQueries::NodeList list = StationQueries::ForNode(c.topRow, c.depth, "Jazz");
        const std::string where = std::to_string(c.topRow) + "/" + std::to_string(c.depth);
        EXPECT_EQ(list.From, c.from) << where;
        EXPECT_EQ(list.File, c.file) << where;
        EXPECT_EQ(list.MatchAll, c.matchAll) << where;
        // The field counts only when a file is filtered; with the whole file listed it is left
        // unchecked.
        if (!c.matchAll && c.from == Source::File) {
            EXPECT_EQ(list.Field, c.field) << where;
        }
        EXPECT_EQ(list.ClearHistoryEnabled, c.clearHistory) << where;
        EXPECT_EQ(list.DelFromFavoritesEnabled, c.delFavorites) << where;
        EXPECT_EQ(list.SelectsClickedRow, c.selectsClicked) << where;
    }
    EXPECT_TRUE(StationQueries::ForNode(1, 0, "Radio Stations").KeepsLongList);
}

TEST(StationQueriesTest, SelectMatchesTrimmedTextInAnyCaseAndNeverAnEmptyOne) {
    QTemporaryDir dir;
    const QString path = dir.filePath("radio.dat");
    QFile(path).open(QIODevice::WriteOnly);
    StationFile file(path);
    for (const StationRecord &r : {Station("Smooth", "http://1/", "Jazz"), Station("Hard", "http://2/", "Rock"),
                                   Station("Acid", "http://3/", "acid jazz")})
        file.Append(r);
    const auto names = [&](bool all, StationField field, const QString &text) {
        QStringList out;
        for (const StationRecord &r : StationQueries::Select(path, all, field, text))
            out << r.Name;
        return out;
    };
    // "  JAZZ " is trimmed and then found anywhere in the genre, so "acid jazz" matches as well as
    // "Jazz".
    EXPECT_EQ(names(false, StationField::Genre, "  JAZZ "), (QStringList{"Smooth", "Acid"}));
    EXPECT_EQ(names(false, StationField::Name, "ar"), (QStringList{"Hard"}));
    // Text that is blank once trimmed selects nothing; taken as a plain substring it would match
    // every record.
    EXPECT_TRUE(names(false, StationField::Genre, "   ").isEmpty());
    // With matchAll set, the empty text does not matter and all three records come back.
    EXPECT_EQ(names(true, StationField::Genre, "").size(), 3);
}
