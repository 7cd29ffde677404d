#include "core/AppContext.h"
#include "core/TextTreeModel.h"
#include "engines/mixer/DeviceMixer.h"
#include "engines/output/Bass.h"
#include "radio/RadioPane.h"
#include "radio/Reminder.h"
#include "radio/StationFile.h"
#include "settings/SettingsStore.h"
#include "support/IcyServer.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

const QString kNotFound =
    QStringLiteral("Cann't find server or the address is wrong. Please try again later");

StationRecord Station(const QString &name, const QString &stream, const QString &genre) {
    return StationRecord{QStringLiteral("http://home/"), stream, genre, name};
}

QStringList Captions(QTreeWidget *list) {
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names << list->topLevelItem(i)->text(0);
    return names;
}

// A radio view on a bare surface, with its data files in a temporary folder, the output layer
// on the null device and the message boxes answered by the test.
class RadioPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_context.state.DataFolder = m_dir.path() + '/';
        for (const char *name : {"radio.dat", "history.dat", "favorites.dat"}) {
            QFile f(m_dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        m_settings = std::make_unique<SettingsStore>(m_dir.filePath("temp.ini"));
        m_context.settings = m_settings.get();
        m_context.commands.SetTimeDisplay = [this](const QString &t) { m_timeDisplay = t; };
        Reminder::SetHandler([this](bool question, const QString &text) {
            m_messages << text;
            return m_answer;
        });
        m_surface.resize(588, 442);
        m_pane = std::make_unique<RadioPane>(&m_surface, m_context);
        m_pane->Player().CheckConnection = [this](auto &) { return m_networkUp; };
        m_surface.show();
    }
    void TearDown() override {
        m_pane.reset();
        Reminder::SetHandler({});
    }

    QString File(const QString &name) const { return m_dir.filePath(name); }
    void Write(const QString &name, const std::vector<StationRecord> &records) {
        StationFile file(File(name));
        file.Clear();
        for (const StationRecord &r : records)
            file.Append(r);
    }
    QStringList Names(const QString &name) const {
        QStringList names;
        for (const StationRecord &r : StationFile(File(name)).ReadAll())
            names << r.Name;
        return names;
    }
    void ClickNode(const QString &text) {
        ASSERT_TRUE(m_pane->SelectNode(text)) << text.toStdString();
        m_pane->tvClick();
    }
    QTreeWidget *LV() const { return m_pane->LV; }

    QTemporaryDir m_dir;
    AppContext m_context;
    std::unique_ptr<SettingsStore> m_settings;
    QWidget m_surface;
    std::unique_ptr<RadioPane> m_pane;
    QString m_timeDisplay;
    QStringList m_messages;
    bool m_answer = true;
    bool m_networkUp = true;
};

// Streams from the in-process ICY server, the output layer on the null device.
class RadioStreamTest : public RadioPaneTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 15000);
        BASS_SetConfig(BASS_CONFIG_NET_READTIMEOUT, 10000);
        RadioPaneTest::SetUp();
    }
    void TearDown() override {
        RadioPaneTest::TearDown();
        BASS_Free();
    }

    static const QByteArray &Mp3() {
        static const QByteArray audio = IcyServer::MakeAudio("mp3", 3.0);
        return audio;
    }
    static IcyServer::Config Radio(const QByteArray &name, const QByteArray &genre,
                                   const QByteArray &home) {
        IcyServer::Config c;
        c.headerLines = {"icy-name:" + name, "icy-genre:" + genre, "icy-url:" + home,
                         "content-type:audio/mpeg", "icy-metaint:4096"};
        c.metaint = 4096;
        c.audio = Mp3();
        c.bytesPerSecond = 64000;
        return c;
    }
    bool WaitFor(const std::function<bool()> &done, int ms = 15000) {
        return QTest::qWaitFor(done, ms);
    }
    bool WaitPlaying(const QString &name) {
        return WaitFor([&] {
            return m_context.state.StationPlaying && !m_pane->Player().Connecting() &&
                   m_pane->ename->text() == name;
        });
    }
    void DoubleClickRow(int row) {
        QTreeWidgetItem *item = LV()->topLevelItem(row);
        ASSERT_NE(item, nullptr);
        const QPoint at = LV()->visualItemRect(item).center();
        QTest::mouseClick(LV()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(LV()->viewport(), Qt::LeftButton, {}, at);
    }
};

} // namespace

TEST_F(RadioStreamTest, StationRoadFromAuditionToStop) {
    ASSERT_FALSE(Mp3().isEmpty()) << "ffmpeg could not make the MP3 fixture";
    IcyServer a(Radio("Alpha Jazz", "Jazz", "http://alpha.example/"));
    a.SetTitle("StreamTitle='Alpha - First';StreamUrl='';");
    IcyServer b(Radio(" Beta Caf\xe9", "Smooth Jazz", "http://beta.example/"));
    b.SetTitle("StreamTitle='Beta - Song';");

    // Audition fills the entry panel from the server; Add radio files the station.
    m_pane->ShowRadioPanel();
    for (IcyServer *server : {&a, &b}) {
        m_pane->url->setText(QString::fromLatin1(server->Url()));
        QTest::mouseClick(m_pane->btn_audition, Qt::LeftButton);
        const QString name = server == &a ? "Alpha Jazz" : QString::fromUtf8(" Beta Café");
        ASSERT_TRUE(WaitPlaying(name)) << m_pane->Lstatus->text().toStdString();
        QTest::mouseClick(m_pane->btn_addradio, Qt::LeftButton);
    }
    EXPECT_EQ(m_pane->egenre->text(), "Smooth Jazz");
    EXPECT_EQ(m_pane->eurl->text(), "http://beta.example/");
    EXPECT_TRUE(WaitFor([&] { return m_pane->Lstatus->text() == "Beta - Song"; }));
    EXPECT_EQ(m_pane->lab_state->text(), "Beta - Song");
    EXPECT_TRUE(m_pane->act_StationInfo->isEnabled());
    EXPECT_EQ(Names("radio.dat"), (QStringList{"Alpha Jazz", QString::fromUtf8(" Beta Café")}));
    // Auditions never enter the history.
    EXPECT_TRUE(Names("history.dat").isEmpty());

    m_pane->StopStation();
    EXPECT_FALSE(m_context.state.StationPlaying);
    EXPECT_EQ(m_timeDisplay, "00:00:00");
    for (QLineEdit *e : {m_pane->ename, m_pane->egenre, m_pane->eurl, m_pane->url})
        EXPECT_TRUE(e->text().isEmpty());
    EXPECT_TRUE(m_pane->Lstatus->text().isEmpty());
    EXPECT_FALSE(m_pane->act_StationInfo->isEnabled());

    // Both appear under the genre "Jazz"; a double click plays one.
    ClickNode("Jazz");
    ASSERT_EQ(Captions(LV()), (QStringList{"Alpha Jazz", QString::fromUtf8(" Beta Café")}));
    DoubleClickRow(0);
    ASSERT_TRUE(WaitPlaying("Alpha Jazz"));
    EXPECT_EQ(m_context.state.ClickedIndex, 0);
    EXPECT_EQ(m_pane->RowColour(0), QColor(166, 202, 240));
    EXPECT_EQ(m_pane->RowColour(1), QColor(Qt::white));
    EXPECT_TRUE(WaitFor([&] { return m_pane->lab_state->text() == "Alpha - First"; }));

    // A title change reaches the label through the title callback.
    a.SetTitle("StreamTitle='Alpha - Second';");
    EXPECT_TRUE(WaitFor([&] { return m_pane->Lstatus->text() == "Alpha - Second"; }));
    EXPECT_EQ(m_context.state.CurrentStationTitle, "Alpha - Second");

    m_pane->Timer1Tick();
    EXPECT_TRUE(QRegularExpression("^00:00:\\d\\d$").match(m_timeDisplay).hasMatch())
        << m_timeDisplay.toStdString();

    // Starting another station enters the one that played into the history.
    DoubleClickRow(1);
    ASSERT_TRUE(WaitPlaying(QString::fromUtf8(" Beta Café")));
    EXPECT_EQ(Names("history.dat"), QStringList{"Alpha Jazz"});
    const QModelIndex history = m_pane->StationTree().FindNodeByText("History");
    ASSERT_EQ(m_pane->StationTree().rowCount(history), 1);
    EXPECT_EQ(m_pane->StationTree().Text(m_pane->StationTree().index(0, 0, history)), "Alpha Jazz");
    EXPECT_EQ(m_pane->RowColour(1), QColor(166, 202, 240));

    m_pane->StopStation();
    EXPECT_EQ(m_timeDisplay, "00:00:00");
    EXPECT_TRUE(m_pane->ename->text().isEmpty());
}

TEST_F(RadioStreamTest, FailedConnectTellsWhyAndSecondConnectWaits) {
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 1500);
    IcyServer::Config stalling;
    stalling.stallBeforeHeaders = true;
    IcyServer server(stalling);

    m_networkUp = false;
    m_pane->url->setText(QString::fromLatin1(server.Url()));
    m_pane->Audition();
    ASSERT_TRUE(m_pane->Player().Connecting());
    EXPECT_TRUE(WaitFor([&] { return m_pane->Lstatus->text() == "connecting..."; }));
    // A second connect while the first runs starts nothing; only the address edit changes.
    m_pane->url->setText("http://127.0.0.1:1/other");
    m_pane->Audition();
    EXPECT_EQ(m_pane->url->text(), "http://127.0.0.1:1/other");
    EXPECT_EQ(LV()->topLevelItemCount(), 2);

    ASSERT_TRUE(WaitFor([&] { return !m_pane->Player().Connecting(); }));
    EXPECT_EQ(m_messages, QStringList{"Please check network connection is reachable."});
    EXPECT_EQ(m_pane->Lstatus->text(), kNotFound);
    EXPECT_EQ(m_pane->lab_state->text(), kNotFound);
    EXPECT_FALSE(m_context.state.StationPlaying);
    EXPECT_EQ(m_timeDisplay, "00:00:00");
    EXPECT_FALSE(m_pane->panel_state->isVisible());

    // With the network up only the status text is shown.
    m_networkUp = true;
    m_messages.clear();
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    m_pane->url->setText(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    m_pane->Audition();
    ASSERT_TRUE(WaitFor([&] { return !m_pane->Player().Connecting(); }));
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_EQ(m_pane->Lstatus->text(), kNotFound);
}

TEST_F(RadioPaneTest, TreeClicksFillTheList) {
    Write("radio.dat", {Station("Opera Live", "http://o/", "Classical/Opera"),
                        Station("Rock One", "http://r/", "Pop/Rock"),
                        Station("Jazz Hour", "http://j/", "Jazz")});
    Write("history.dat", {Station("Late JAZZ night", "http://h1/", "x"),
                          Station("Talk", "http://h2/", "y")});
    Write("favorites.dat", {Station("Fav", "http://f/", "z")});
    TextTreeModel &tree = m_pane->StationTree();
    tree.AddChild(tree.FindNodeByText("History"), "Jazz");

    ClickNode("Radio Stations");
    EXPECT_EQ(Captions(LV()), (QStringList{"Opera Live", "Rock One", "Jazz Hour"}));
    EXPECT_EQ(LV()->topLevelItem(0)->text(1), "Classical/Opera");
    EXPECT_EQ(LV()->topLevelItem(0)->text(2), "http://o/");
    EXPECT_EQ(LV()->topLevelItem(0)->text(3), "http://home/");
    EXPECT_EQ(m_context.state.CurrentNodeName, "Radio Stations");

    ClickNode("Opera"); // a sub-genre matches the directory, not the history
    EXPECT_EQ(Captions(LV()), QStringList{"Opera Live"});

    // The History child "Jazz" comes after the genre "Jazz" in tree order.
    const QModelIndex historyJazz = tree.index(0, 0, tree.FindNodeByText("History"));
    m_pane->tv->setCurrentIndex(historyJazz);
    m_pane->tvClick();
    EXPECT_EQ(Captions(LV()), QStringList{"Late JAZZ night"});

    ClickNode("History");
    EXPECT_EQ(Captions(LV()), (QStringList{"Late JAZZ night", "Talk"}));
    EXPECT_TRUE(m_pane->act_ClearHistory->isEnabled());
    EXPECT_FALSE(m_pane->act_DelFromFavorites->isEnabled());

    ClickNode("Favorites");
    EXPECT_EQ(Captions(LV()), QStringList{"Fav"});
    EXPECT_TRUE(m_pane->act_DelFromFavorites->isEnabled());
    EXPECT_FALSE(m_pane->act_ClearHistory->isEnabled());

    ClickNode("Now Playing"); // nothing plays
    EXPECT_EQ(LV()->topLevelItemCount(), 0);

    // A right button on a node selects and clicks it.
    const QModelIndex favorites = tree.FindNodeByText("Favorites");
    QTest::mouseClick(m_pane->tv->viewport(), Qt::RightButton, {},
                      m_pane->tv->visualRect(favorites).center());
    EXPECT_EQ(Captions(LV()), QStringList{"Fav"});
}

TEST_F(RadioPaneTest, LongListIsKeptByRadioStations) {
    std::vector<StationRecord> many;
    for (int i = 0; i < 345; ++i)
        many.push_back(Station(QString("Rock %1").arg(i), QString("http://s/%1").arg(i), "Rock"));
    many.push_back(Station("Folk", "http://folk/", "Folk"));
    Write("radio.dat", many);
    ClickNode("Rock");
    ASSERT_EQ(LV()->topLevelItemCount(), 345);
    ClickNode("Radio Stations");
    EXPECT_EQ(LV()->topLevelItemCount(), 345);
    ClickNode("Folk");
    ClickNode("Radio Stations");
    EXPECT_EQ(LV()->topLevelItemCount(), 346);
}

TEST_F(RadioPaneTest, SearchResetAndReturn) {
    Write("radio.dat", {Station("Smooth Nights", "http://a/", "Jazz"),
                        Station("Jazz Talk", "http://b/", "Talk")});
    ClickNode("Talk");
    EXPECT_EQ(Captions(LV()), QStringList{"Jazz Talk"});
    const struct {
        int mode;
        QString text;
        QStringList rows;
    } cases[] = {
        {0, "  JAZZ ", {"Smooth Nights"}},
        {1, "jazz", {"Jazz Talk"}},
        {0, "   ", {}},
        {1, "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        m_pane->cb_search->setCurrentIndex(c.mode);
        m_pane->Search_genre->setText(c.text);
        QTest::mouseClick(m_pane->btn_search, Qt::LeftButton);
        EXPECT_EQ(Captions(LV()), c.rows);
    }
    m_pane->Reset();
    EXPECT_EQ(Captions(LV()), QStringList{"Jazz Talk"});
    m_pane->pan_search->show();
    m_pane->Return();
    EXPECT_FALSE(m_pane->pan_search->isVisible());

    // In the library view the search and Reset go to the library.
    QString asked;
    m_context.commands.SearchLibrary = [&](int mode, const QString &t) { asked = QString::number(mode) + t; };
    m_context.commands.SelectLibraryNode = [&](const QString &t) { asked = t; };
    m_context.state.CurrentView = View::Library;
    m_pane->Search_genre->setText("x");
    m_pane->Search();
    EXPECT_EQ(asked, "1x");
    m_pane->Reset();
    EXPECT_EQ(asked, "Talk");
}

TEST_F(RadioPaneTest, AddRadioFilesNewStationsOnly) {
    m_pane->url->setText("http://new/");
    m_pane->AddRadio(); // only an address: nothing
    EXPECT_TRUE(Names("radio.dat").isEmpty());
    m_pane->egenre->setText("Jazz");
    m_pane->AddRadio();
    m_pane->ename->setText("Other name");
    m_pane->AddRadio(); // same address: nothing, silently
    ASSERT_EQ(StationFile(File("radio.dat")).ReadAll().size(), 1u);
    EXPECT_EQ(StationFile(File("radio.dat")).ReadAll()[0].Genre, "Jazz");
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(RadioPaneTest, FavouritesAndHistory) {
    Write("radio.dat", {Station("A", "http://a/", "Jazz"), Station("B", "http://b/", "Jazz")});
    Write("favorites.dat", {Station("A1", "http://a/", "x"), Station("A2", "http://a/", "x")});
    ClickNode("Radio Stations");

    // A favourite already there twice: asked for each match (OK goes on), never added.
    m_pane->LV->setCurrentItem(LV()->topLevelItem(0));
    m_pane->AddToFavorites();
    EXPECT_EQ(m_messages.size(), 2);
    m_answer = false;
    m_messages.clear();
    m_pane->AddToFavorites();
    EXPECT_EQ(m_messages.size(), 1); // Cancel ends the walk
    EXPECT_EQ(Names("favorites.dat"), (QStringList{"A1", "A2"}));
    m_pane->LV->setCurrentItem(LV()->topLevelItem(1));
    m_pane->AddToFavorites();
    EXPECT_EQ(Names("favorites.dat"), (QStringList{"A1", "A2", "B"}));

    // "remove" only acts while a favourites list is shown.
    m_pane->RemoveCommand();
    EXPECT_EQ(Names("favorites.dat").size(), 3);
    ClickNode("Favorites");
    for (int i = 0; i < 3; ++i) {
        m_pane->LV->setCurrentItem(LV()->topLevelItem(0));
        m_pane->RemoveCommand();
    }
    EXPECT_EQ(QFileInfo(File("favorites.dat")).size(), 0);
    EXPECT_EQ(LV()->topLevelItemCount(), 0);
    EXPECT_FALSE(QFile::exists(File("temp.dat")));

    // Clear History empties the file and the node, and saves the tree at once.
    Write("history.dat", {Station("H", "http://h/", "x")});
    m_pane->StationTree().AddChild(m_pane->StationTree().FindNodeByText("History"), "H");
    ClickNode("History");
    m_pane->ClearHistory();
    EXPECT_EQ(QFileInfo(File("history.dat")).size(), 0);
    EXPECT_EQ(m_pane->StationTree().rowCount(m_pane->StationTree().FindNodeByText("History")), 0);
    TextTreeModel saved;
    saved.LoadFile(File("treetext.txt"));
    EXPECT_EQ(saved.ToText(), m_pane->StationTree().ToText());
    EXPECT_EQ(LV()->topLevelItemCount(), 0);
    EXPECT_TRUE(m_pane->act_ClearHistory->isEnabled());
}

TEST_F(RadioPaneTest, ListMovesAndShowConceal) {
    Write("radio.dat", {Station("A", "http://a/", "g"), Station("B", "http://b/", "g"),
                        Station("C", "http://c/", "g")});
    ClickNode("Radio Stations");
    m_pane->LV->setCurrentItem(LV()->topLevelItem(0));
    m_pane->MoveSelectedRow(-1);
    EXPECT_EQ(Captions(LV()), (QStringList{"A", "B", "C"}));
    m_pane->MoveSelectedRow(1);
    EXPECT_EQ(Captions(LV()), (QStringList{"B", "A", "C"}));
    EXPECT_EQ(LV()->topLevelItem(1)->text(2), "http://a/");

    // Next with no station playing moves the selection only, clamped at the end.
    m_pane->NextStation();
    m_pane->NextStation();
    EXPECT_EQ(m_context.state.ClickedIndex, 2);
    EXPECT_TRUE(m_context.state.StationListActive);
    m_pane->PreviousStation();
    EXPECT_EQ(m_context.state.ClickedIndex, 1);

    const int tall = LV()->height();
    m_pane->ShowConceal();
    EXPECT_EQ(LV()->height(), tall - m_pane->LV_R->height());
    EXPECT_FALSE(m_context.state.RecordingsListConcealed);
    m_pane->ShowConceal();
    EXPECT_EQ(LV()->height(), tall);
    EXPECT_TRUE(m_context.state.RecordingsListConcealed);
}

TEST(StreamPlayerTest, PausedTimeDoesNotCount) {
    AppState state;
    StreamPlayer player(state);
    qint64 now = 1'000'000;
    player.Now = [&] { return now; };
    state.StationPlaying = true;
    player.RestartClock();
    now += 65'000;
    player.PauseOrResume();
    EXPECT_TRUE(state.StationPaused);
    now += 600'000; // ten minutes paused
    EXPECT_EQ(StreamPlayer::FormatElapsed(player.ElapsedMs()), "00:01:05");
    player.PauseOrResume();
    now += 2'000;
    EXPECT_EQ(StreamPlayer::FormatElapsed(player.ElapsedMs()), "00:01:07");
    EXPECT_EQ(StreamPlayer::FormatElapsed(25 * 3600'000LL + 61'000), "25:01:01");
}
