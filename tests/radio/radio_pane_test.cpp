/*
 * Drives the whole radio view as a user would and compares labels, list rows, tree nodes, files
 * and messages. RadioStreamTest adds the BASS output and in-process servers, whose configuration
 * decides whether a station plays, stalls, drops or answers late; the plain RadioPaneTest cases
 * need no stream. Connects finish asynchronously, so a test starts one, waits with the event loop
 * running, and only then checks the state. Two tests look outside the view: one times the exit of
 * a child process, the other inspects the descriptors a started program holds. The last cases hold
 * the shipped stations against the genre tree.
 */
#include "core/AppContext.h"
#include "core/TextTreeModel.h"
#include "engines/mixer/DeviceMixer.h"
#include "engines/output/Bass.h"
#include "radio/RadioPane.h"
#include "radio/Reminder.h"
#include "radio/StarterStations.h"
#include "radio/StationFile.h"
#include "radio/Tfm_set.h"
#include "settings/SettingsStore.h"
#include "support/IcyServer.h"
#include "RadioPaneFixture.h"
#include "support/RequireTool.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QFileInfo>
#include <QUrl>
#include <map>
#include <QTreeView>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>

namespace {

// Compared whole, spelling included, with what the labels show; the certificate test expects a
// further sentence after it.
const QString kNotFound =
    QStringLiteral("Cann't find server or the address is wrong. Please try again later");
const QString kNetworkDown = QStringLiteral("Please check network connection is reachable.");
const QString kTooLong = QStringLiteral(
    "This stream address is longer than the 50 bytes a station entry can hold, so it cannot be "
    "saved. It can still be played with Audition.");

// The label's whole text fits in the label as laid out.
bool ShowsWhole(const QLabel *label) {
    // A wrapped label is limited by the height its text needs at the current width, a single-line
    // label by the width of the text.
    if (label->wordWrap())
        return label->heightForWidth(label->contentsRect().width()) <= label->contentsRect().height();
    return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
}

// The fixed home address is what the fourth column of a listed row shows in the tree test.
StationRecord Station(const QString &name, const QString &stream, const QString &genre) {
    return StationRecord{QStringLiteral("http://home/"), stream, genre, name};
}

// Streams from the in-process ICY server, the output layer on the null device.
class RadioStreamTest : public RadioPaneTest {
protected:
    // The output comes up before the base class builds the pane. The two network timeouts are in
    // milliseconds and global to BASS, so they are set again here after a test has shortened them.
    void SetUp() override {
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
        BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 15000);
        BASS_SetConfig(BASS_CONFIG_NET_READTIMEOUT, 10000);
        RadioPaneTest::SetUp();
    }
    // Reverse of SetUp: the pane and its stream go before the output layer is released.
    void TearDown() override {
        RadioPaneTest::TearDown();
        BASS_Free();
    }

    // Encoded once per process and shared by the tests. Making it can fail and leave it empty, so
    // tests that play it assert first that it holds data.
    static const QByteArray &Mp3() {
        static const QByteArray audio = IcyServer::MakeAudio("mp3", 3.0);
        return audio;
    }
    // A healthy station. The icy-metaint header tells the player how many audio bytes lie between
    // title blocks, and c.metaint makes the server send them at that distance, so the two must
    // agree. The header stays last in the list because one test replaces it through last().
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
        // qWaitFor runs the event loop while it waits, which lets connect results and title
        // changes reach the pane.
        return QTest::qWaitFor(done, ms);
    }
    // StationPlaying alone could still describe the previous station, so the connect must also be
    // over and the name in the panel must be the expected one.
    bool WaitPlaying(const QString &name) {
        return WaitFor([&] {
            return m_context.state.StationPlaying && !m_pane->Player().Connecting() &&
                   m_pane->ename->text() == name;
        });
    }
    // The single click comes first, as with a real mouse, so the row is selected before the double
    // click starts it.
    void DoubleClickRow(int row) {
        QTreeWidgetItem *item = LV()->topLevelItem(row);
        ASSERT_NE(item, nullptr);
        const QPoint at = LV()->visualItemRect(item).center();
        QTest::mouseClick(LV()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(LV()->viewport(), Qt::LeftButton, {}, at);
    }
};

} // namespace

// Follows two stations from audition through filing, listing and playing to the history. The steps
// build on each other: the rows clicked later are the ones Add radio filed here.
TEST_F(RadioStreamTest, StationRoadFromAuditionToStop) {
    ASSERT_FALSE(Mp3().isEmpty()) << "ffmpeg could not make the MP3 fixture";
    IcyServer a(Radio("Alpha Jazz", "Jazz", "http://alpha.example/"));
    a.SetTitle("StreamTitle='Alpha - First';StreamUrl='';");
    // \xe9 is é as a single Latin-1 byte, and the name begins with a space. Both must come
    // through: the panel and radio.dat show " Beta Café" with the space kept.
    IcyServer b(Radio(" Beta Caf\xe9", "Smooth Jazz", "http://beta.example/"));
    b.SetTitle("StreamTitle='Beta - Song';");

    // Audition fills the entry panel from the server; Add radio files the station.
    m_pane->ShowRadioPanel();
    // The second audition replaces the first station without a Stop, so after the loop Beta is the
    // one playing and filling the panel.
    for (IcyServer *server : {&a, &b}) {
        m_pane->url->setText(QString::fromLatin1(server->Url()));
        QTest::mouseClick(m_pane->btn_audition, Qt::LeftButton);
        const QString name = server == &a ? "Alpha Jazz" : QString::fromUtf8(" Beta Café");
        ASSERT_TRUE(WaitPlaying(name)) << m_pane->Lstatus->text().toStdString();
        m_messages.clear();
        QTest::mouseClick(m_pane->btn_addradio, Qt::LeftButton);
        ASSERT_EQ(m_messages.size(), 1); // says what it did
        EXPECT_TRUE(m_messages[0].contains("was added")) << m_messages[0].toStdString();
    }
    // Beta has just been filed, so a second press must report it as present and leave radio.dat
    // with two names.
    m_messages.clear();
    QTest::mouseClick(m_pane->btn_addradio, Qt::LeftButton);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].contains("already")) << m_messages[0].toStdString();
    EXPECT_EQ(m_pane->egenre->text(), "Smooth Jazz");
    EXPECT_EQ(m_pane->eurl->text(), "http://beta.example/");
    EXPECT_TRUE(WaitFor([&] { return m_pane->Lstatus->text() == "Beta - Song"; }));
    EXPECT_EQ(m_pane->lab_state->text(), "Beta - Song");
    EXPECT_TRUE(m_pane->act_StationInfo->isEnabled());
    EXPECT_EQ(Names("radio.dat"), (QStringList{"Alpha Jazz", QString::fromUtf8(" Beta Café")}));
    // Auditions never enter the history.
    EXPECT_TRUE(Names("history.dat").isEmpty());

    // Stopping resets the state, the clock, the four entry fields and the status text together.
    m_pane->StopStation();
    EXPECT_FALSE(m_context.state.StationPlaying);
    EXPECT_EQ(m_timeDisplay, "00:00:00");
    for (QLineEdit *e : {m_pane->ename, m_pane->egenre, m_pane->eurl, m_pane->url})
        EXPECT_TRUE(e->text().isEmpty());
    EXPECT_TRUE(m_pane->Lstatus->text().isEmpty());
    EXPECT_FALSE(m_pane->act_StationInfo->isEnabled());

    // Both appear under the genre "Jazz"; a double click plays one.
    ClickNode("Jazz");
    // "Smooth Jazz" contains "Jazz", so both stations are listed, in file order.
    ASSERT_EQ(Captions(LV()), (QStringList{"Alpha Jazz", QString::fromUtf8(" Beta Café")}));
    DoubleClickRow(0);
    ASSERT_TRUE(WaitPlaying("Alpha Jazz"));
    EXPECT_EQ(m_pane->ClickedIndex(), 0);
    // The clicked row is coloured and the others stay white; the colour must move to row 1 when
    // that station is started below.
    EXPECT_EQ(m_pane->RowColour(0), QColor(166, 202, 240));
    EXPECT_EQ(m_pane->RowColour(1), QColor(Qt::white));
    EXPECT_TRUE(WaitFor([&] { return m_pane->lab_state->text() == "Alpha - First"; }));

    // A title change reaches the label through the title callback.
    a.SetTitle("StreamTitle='Alpha - Second';");
    EXPECT_TRUE(WaitFor([&] { return m_pane->Lstatus->text() == "Alpha - Second"; }));
    EXPECT_EQ(m_context.state.CurrentStationTitle, "Alpha - Second");

    // Called by hand so that the check does not depend on when the timer fires. The pattern leaves
    // the seconds open, since the time spent waiting varies.
    m_pane->Timer1Tick();
    EXPECT_TRUE(QRegularExpression("^00:00:\\d\\d$").match(m_timeDisplay).hasMatch())
        << m_timeDisplay.toStdString();

    // Starting another station enters the one that played into the history.
    DoubleClickRow(1);
    ASSERT_TRUE(WaitPlaying(QString::fromUtf8(" Beta Café")));
    // Only Alpha is entered, because Beta is still playing. The name goes both to history.dat and
    // under the History node.
    EXPECT_EQ(Names("history.dat"), QStringList{"Alpha Jazz"});
    const QModelIndex history = m_pane->StationTree().FindNodeByText("History");
    ASSERT_EQ(m_pane->StationTree().rowCount(history), 1);
    EXPECT_EQ(m_pane->StationTree().Text(m_pane->StationTree().index(0, 0, history)), "Alpha Jazz");
    EXPECT_EQ(m_pane->RowColour(1), QColor(166, 202, 240));

    m_pane->StopStation();
    EXPECT_EQ(m_timeDisplay, "00:00:00");
    EXPECT_TRUE(m_pane->ename->text().isEmpty());
}

TEST_F(RadioStreamTest, FailedConnectTellsWhyInFull) {
    // The server accepts and then sends no headers, so this timeout is what ends the attempt; 1.5
    // seconds keeps the test short.
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 1500);
    IcyServer::Config stalling;
    stalling.stallBeforeHeaders = true;
    IcyServer server(stalling);

    m_networkUp = false;
    m_pane->ShowRadioPanel();
    // A failed audition must take back any row it made, so the count before the attempts is the
    // one to return to.
    const int rowsBefore = LV()->topLevelItemCount();
    m_pane->url->setText(QString::fromLatin1(server.Url()));
    m_pane->Audition();
    ASSERT_TRUE(m_pane->Player().Connecting());
    EXPECT_TRUE(WaitFor([&] { return m_pane->Lstatus->text() == "connecting..."; }));

    ASSERT_TRUE(WaitFor([&] { return !m_pane->Player().Connecting(); }));
    // The network box appears only because CheckConnection answers false; the status text is shown
    // in either case.
    EXPECT_EQ(m_messages, QStringList{kNetworkDown});
    EXPECT_EQ(m_pane->Lstatus->text(), kNotFound);
    EXPECT_EQ(m_pane->lab_state->text(), kNotFound);
    EXPECT_TRUE(ShowsWhole(m_pane->Lstatus));
    EXPECT_TRUE(ShowsWhole(m_pane->lab_state));
    EXPECT_FALSE(m_context.state.StationPlaying);
    EXPECT_EQ(m_timeDisplay, "00:00:00");
    EXPECT_FALSE(m_pane->panel_state->isVisible());

    // With the network up only the status text is shown.
    m_networkUp = true;
    m_messages.clear();
    // Listening briefly and closing again yields a port that was free a moment ago and now has no
    // listener, so the connect is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    m_pane->url->setText(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    QTest::keyClick(m_pane->url, Qt::Key_Return); // Enter in the address field auditions
    ASSERT_TRUE(m_pane->Player().Connecting());
    ASSERT_TRUE(WaitFor([&] { return !m_pane->Player().Connecting(); }));
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_EQ(m_pane->Lstatus->text(), kNotFound);
    // Neither failed audition left a blank row.
    EXPECT_EQ(LV()->topLevelItemCount(), rowsBefore);
}

TEST_F(RadioStreamTest, StopOrAnotherStationClosesTheStreamAndNoTitleFollows) {
    ASSERT_FALSE(Mp3().isEmpty());
    // A metadata block every 16 bytes: the stream that kept a third of a core busy after Stop.
    IcyServer::Config chatty = Radio("Chatty FM", "Talk", "http://chatty/");
    // Header and server setting change together; if only one did, audio would be read as title
    // data.
    chatty.headerLines.last() = "icy-metaint:16";
    chatty.metaint = 16;
    IcyServer a(chatty);
    a.SetTitle("StreamTitle='One';");
    IcyServer b(Radio("Next FM", "Talk", "http://next/"));

    m_pane->url->setText(QString::fromLatin1(a.Url()));
    m_pane->Audition();
    ASSERT_TRUE(WaitPlaying("Chatty FM"));
    a.SetTitle("StreamTitle='Two';");
    ASSERT_TRUE(WaitFor([&] { return m_pane->Lstatus->text() == "Two"; }));
    m_pane->StopStation();
    // The connection itself must be gone within a second; a silent output with the download still
    // running would not pass.
    EXPECT_TRUE(a.WaitForConnections(0, 1000));
    a.SetTitle("StreamTitle='After Stop';");
    // The new title was set after Stop, so this pause is the chance for a late callback to write
    // it into the label.
    QTest::qWait(300);
    EXPECT_TRUE(m_pane->Lstatus->text().isEmpty());
    EXPECT_TRUE(m_context.state.CurrentStationTitle.isEmpty());

    // Another station: the one playing is closed at once and its titles go unheard.
    m_pane->url->setText(QString::fromLatin1(a.Url()));
    m_pane->Audition();
    ASSERT_TRUE(WaitPlaying("Chatty FM"));
    // This is the second connection to the server in this test, after the one closed by Stop.
    ASSERT_TRUE(a.WaitForConnections(1, 1000, 2));
    m_pane->url->setText(QString::fromLatin1(b.Url()));
    m_pane->Audition();
    // Checked before Next FM is waited for, so the old stream must close when the new connect
    // begins and not when it succeeds.
    EXPECT_TRUE(a.WaitForConnections(0, 1000));
    a.SetTitle("StreamTitle='Old Station';");
    ASSERT_TRUE(WaitPlaying("Next FM"));
    QTest::qWait(300);
    // Only the old title is ruled out; the new station may show whatever text it has by now.
    EXPECT_NE(m_pane->lab_state->text(), "Old Station");
    EXPECT_NE(m_pane->Lstatus->text(), "Old Station");
}

TEST_F(RadioStreamTest, AConnectGivenUpShowsNothingLater) {
    ASSERT_FALSE(Mp3().isEmpty());
    m_networkUp = false; // a failure that got through would show the network box
    IcyServer::Config slowConfig = Radio("Slow FM", "Talk", "http://slow/");
    // Headers arrive five seconds after the connection, which leaves plenty of time to give up in
    // between.
    slowConfig.headerDelayMs = 5000;
    IcyServer slow(slowConfig);
    IcyServer good(Radio("Good FM", "Talk", "http://good/"));
    QElapsedTimer clock;
    clock.start();

    // Stop while the headers are still to come.
    m_pane->url->setText(QString::fromLatin1(slow.Url()));
    m_pane->Audition();
    // Waiting for the server to see the connection makes sure Stop falls in the middle of the
    // connect and not before it began.
    ASSERT_TRUE(slow.WaitForConnections(1, 5000, 1));
    ASSERT_TRUE(m_pane->Player().Connecting());
    m_pane->StopStation();
    // Connecting turns false at once, and the socket closes within a second although the headers
    // are still seconds away.
    EXPECT_FALSE(m_pane->Player().Connecting());
    EXPECT_TRUE(slow.WaitForConnections(0, 1000));
    EXPECT_TRUE(m_pane->Lstatus->text().isEmpty());

    // Another station while the headers are still to come.
    m_pane->url->setText(QString::fromLatin1(slow.Url()));
    m_pane->Audition();
    ASSERT_TRUE(slow.WaitForConnections(1, 5000, 2));
    m_pane->url->setText(QString::fromLatin1(good.Url()));
    m_pane->Audition();
    EXPECT_TRUE(slow.WaitForConnections(0, 1000));
    ASSERT_TRUE(WaitPlaying("Good FM"));

    // Past the time the slow headers would have come, nothing of either connect arrived.
    QTest::qWait(int(qMax<qint64>(0, 5500 - clock.elapsed())));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
    EXPECT_EQ(m_pane->ename->text(), "Good FM");
    // The auditions given up left no blank rows.
    EXPECT_EQ(Captions(LV()), QStringList{"Good FM"});
    EXPECT_TRUE(m_context.state.StationPlaying);
    // Two auditions, two connections: neither connect given up was tried again behind the scenes.
    EXPECT_EQ(slow.Accepted(), 2);
}

// Run by ExitDuringAConnectEndsAtOnce in a child process of this test program.
TEST(RadioExitChild, DISABLED_ConnectThenExit) {
    const QByteArray address = qgetenv("TUNVIRA_EXIT_TEST_URL");
    ASSERT_FALSE(address.isEmpty());
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    QTemporaryDir dir;
    AppContext context;
    context.state.DataFolder = dir.path() + '/';
    QWidget surface;
    auto pane = std::make_unique<RadioPane>(&surface, context);
    pane->url->setText(QString::fromLatin1(address));
    pane->Audition();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->Lstatus->text() == "connecting..."; }, 10000));
    // The parent starts its clock on this line. Output to a pipe is buffered, so without the flush
    // the line would stay in the child until it exits.
    std::fputs("CHILD-CONNECTING\n", stdout);
    std::fflush(stdout);
    // The program's own order at exit: the output is released, then the windows go.
    BASS_Free();
    pane.reset();
}

// The connect is left pending in a separate process, because the output is released there before
// the pane, and the time the process takes to end is what counts.
TEST(RadioExitTest, ExitDuringAConnectEndsAtOnce) {
    IcyServer::Config slowConfig;
    slowConfig.headerLines = {"icy-name:Slow FM", "content-type:audio/mpeg"};
    // The child leaves before the delayed headers are sent, so the content never matters and no
    // encoder is needed.
    slowConfig.audio = QByteArray(4096, '\0');
    slowConfig.headerDelayMs = 5000;
    IcyServer slow(slowConfig);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TUNVIRA_EXIT_TEST_URL", QString::fromLatin1(slow.Url()));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    // Starts this same test program, narrowed by the filter to the one disabled test.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=RadioExitChild.DISABLED_ConnectThenExit"});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    // Also ends when the child has stopped, so a child that fails early is reported at once and
    // not after 30 seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            out += child.readAllStandardOutput();
            return out.contains("CHILD-CONNECTING\n") || child.state() == QProcess::NotRunning;
        },
        30000));
    ASSERT_TRUE(out.contains("CHILD-CONNECTING\n")) << out.constData();
    // Started only after the child is known to be connecting, so the measured time covers its exit
    // and not its start. An exit that waited for the headers would take up to five seconds and
    // miss the limit of one.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(child.waitForFinished(15000));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << (out + child.readAll()).constData();
    EXPECT_TRUE(slow.WaitForConnections(0, 1000));
}

TEST_F(RadioStreamTest, AStationThatDiesIsStoppedWithItsReason) {
    ASSERT_FALSE(Mp3().isEmpty());
    // The 600 ms set here come back in the expected text as "0.6 seconds".
    BASS_SetConfig(BASS_CONFIG_NET_READTIMEOUT, 600);
    // Each case sets one fault and leaves the other at -1. At 64000 bytes a second, 48000 bytes
    // last about three quarters of a second, so the station gets going before it dies.
    const struct {
        const char *how;
        qint64 stallAfter, dropAfter;
        QString status;
    } cases[] = {
        {"stall", 48000, -1, "The station stopped sending: no data came for 0.6 seconds."},
        {"drop", -1, 48000, "The station stopped sending: the server closed the connection."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        IcyServer::Config config = Radio("Dying FM", "Talk", "http://dying/");
        config.stallAfterBytes = c.stallAfter;
        config.dropAfterBytes = c.dropAfter;
        IcyServer server(config);
        m_pane->url->setText(QString::fromLatin1(server.Url()));
        m_pane->Audition();
        ASSERT_TRUE(WaitPlaying("Dying FM"));
        // Nobody calls StopStation here; the player has to notice the end by itself.
        ASSERT_TRUE(WaitFor([&] { return !m_context.state.StationPlaying; }));
        // An ordinary Stop empties the status, but here the reason must remain readable while the
        // station's name is cleared.
        EXPECT_EQ(m_pane->Lstatus->text(), c.status);
        EXPECT_EQ(m_pane->lab_state->text(), c.status);
        EXPECT_TRUE(m_pane->panel_state->isVisible());
        EXPECT_TRUE(ShowsWhole(m_pane->Lstatus));
        EXPECT_TRUE(ShowsWhole(m_pane->lab_state));
        EXPECT_EQ(m_timeDisplay, "00:00:00");
        EXPECT_FALSE(m_pane->act_StationInfo->isEnabled());
        EXPECT_TRUE(m_pane->ename->text().isEmpty());
        // The clock stands still.
        m_timeDisplay.clear();
        m_pane->Timer1Tick();
        EXPECT_TRUE(m_timeDisplay.isEmpty());
    }
}

TEST_F(RadioStreamTest, AnAddressTooLongForItsEntryPlaysButIsNotSaved) {
    ASSERT_FALSE(Mp3().isEmpty());
    IcyServer server(Radio("Long Address FM", "Jazz", "http://long.example/"));
    const QByteArray base = server.Url("/");
    // The port number varies in length, so the filler is computed. With a five-digit port the base
    // is 23 bytes and 46 are added, giving 69.
    const QString address = QString::fromLatin1(base + QByteArray(69 - base.size(), 'x'));
    ASSERT_EQ(address.size(), 69);

    m_pane->ShowRadioPanel();
    m_pane->url->setText(address);
    m_pane->Audition();
    ASSERT_TRUE(WaitPlaying("Long Address FM"));
    m_pane->AddRadio();
    EXPECT_EQ(m_messages, QStringList{kTooLong});
    EXPECT_TRUE(Names("radio.dat").isEmpty());
    m_messages.clear();
    m_pane->AddToFavorites(); // the auditioned row
    EXPECT_EQ(m_messages, QStringList{kTooLong});
    EXPECT_TRUE(Names("favorites.dat").isEmpty());

    // Moving on to another station does not put the cut address into the history either.
    IcyServer other(Radio("Other FM", "Jazz", "http://other.example/"));
    // The next station comes from radio.dat, since changing from a playing station is what
    // normally enters the old one into the history.
    Write("radio.dat", {Station("Other", QString::fromLatin1(other.Url()), "Jazz")});
    ClickNode("Radio Stations");
    DoubleClickRow(0);
    ASSERT_TRUE(WaitPlaying("Other FM"));
    EXPECT_TRUE(Names("history.dat").isEmpty());
    // Emptied again so that the entry filed below is the only one in the file.
    Write("radio.dat", {});

    // Fifty bytes fit exactly.
    m_messages.clear();
    // The address up to the slash is 19 bytes, so 31 more make exactly 50, the longest that can be
    // stored.
    const QString fits = "http://127.0.0.1:1/" + QString(50 - 19, 'y');
    m_pane->url->setText(fits);
    // Other FM is still playing and fills the name and genre fields; with an address alone
    // AddRadio would file nothing.
    m_pane->AddRadio();
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].contains("was added")) << m_messages[0].toStdString();
    ASSERT_EQ(StationFile(File("radio.dat")).ReadAll().size(), 1u);
    EXPECT_EQ(StationFile(File("radio.dat")).ReadAll()[0].StreamUrl, fits);
}

TEST_F(RadioStreamTest, PlayPauseActsOnTheAuditionedStation) {
    ASSERT_FALSE(Mp3().isEmpty());
    // A row of a longer list shown before stays the clicked one.
    Write("radio.dat", {Station("A", "http://127.0.0.1:1/a", "g"), Station("B", "http://127.0.0.1:1/b", "g"),
                        Station("C", "http://127.0.0.1:1/c", "g"), Station("D", "http://127.0.0.1:1/d", "g"),
                        Station("E", "http://127.0.0.1:1/e", "g"), Station("F", "http://127.0.0.1:1/f", "g")});
    ClickNode("Radio Stations");
    // A right press marks row 5 as clicked without starting it. The list is then reloaded with two
    // rows, which leaves that index beyond the end.
    LV()->setCurrentItem(LV()->topLevelItem(5));
    m_pane->LVMouseDown(Qt::RightButton);
    ASSERT_EQ(m_pane->ClickedIndex(), 5);
    Write("radio.dat", {Station("A", "http://127.0.0.1:1/a", "g"), Station("B", "http://127.0.0.1:1/b", "g")});
    ClickNode("Radio Stations");
    IcyServer server(Radio("Audition FM", "Jazz", "http://audition/"));
    server.SetTitle("StreamTitle='Artist - Song';");
    m_pane->url->setText(QString::fromLatin1(server.Url()));
    m_pane->Audition();
    ASSERT_TRUE(WaitPlaying("Audition FM"));
    // The main window's now-playing line: the station's name and its song, live.
    ASSERT_TRUE(WaitFor([&] {
        // Shown yields nothing while no station is presented, so it is tested before its fields
        // are read.
        const auto shown = m_context.nowPlaying.Shown();
        return shown && shown->SubLine == "Artist - Song";
    }));
    EXPECT_EQ(m_context.nowPlaying.Shown()->Title, "Audition FM");
    // A live stream has no length, which is expressed by a negative value.
    EXPECT_LT(m_context.nowPlaying.Shown()->LengthMs, 0);
    EXPECT_TRUE(m_context.nowPlaying.Playing());
    // The audition added a third row at index 2, and that row replaces the stale index 5 as the
    // clicked one.
    EXPECT_EQ(m_pane->ClickedIndex(), 2);
    EXPECT_EQ(m_pane->RowColour(2), QColor(166, 202, 240));
    EXPECT_EQ(m_pane->RowColour(0), QColor(Qt::white));

    // Without a selection, PlayPause has to work on the station that is playing.
    LV()->clearSelection();
    m_pane->PlayPause();
    EXPECT_TRUE(m_context.state.StationPaused);
    EXPECT_FALSE(m_context.nowPlaying.Playing());
    m_pane->PlayPause();
    EXPECT_FALSE(m_context.state.StationPaused);
    EXPECT_TRUE(m_context.nowPlaying.Playing());
    // Resuming continues the same station: it still counts as playing and its name is unchanged.
    EXPECT_TRUE(m_context.state.StationPlaying);
    EXPECT_EQ(m_pane->ename->text(), "Audition FM");
    m_pane->StopStation();
    EXPECT_FALSE(m_context.nowPlaying.Shown());
}

// Rows made by Audition carry what the server calls itself: no blank captions pile up, and
// Add To Favorites files the name and genre it sent.
TEST_F(RadioStreamTest, AuditionedRowsTakeTheReceivedNameAndDoNotPileUp) {
    ASSERT_FALSE(Mp3().isEmpty());
    Write("radio.dat", {Station("Listed", "http://127.0.0.1:1/listed", "Jazz")});
    ClickNode("Radio Stations");
    // The leading space stays in the name field but is trimmed from the row's caption, as the two
    // checks below show.
    IcyServer named(Radio(" Named FM", "Jazz, Smooth", "http://named.example/"));
    IcyServer::Config silentConfig = Radio("", "", "");
    // Sends neither name nor genre nor titles, so the row has nothing to be called by except its
    // address.
    silentConfig.headerLines = {"content-type:audio/mpeg"};
    silentConfig.metaint = 0;
    IcyServer nameless(silentConfig);
    const QString namedUrl = QString::fromLatin1(named.Url());
    const QString namelessUrl = QString::fromLatin1(nameless.Url());

    for (int i = 0; i < 2; ++i) { // the second audition of the address reuses its row
        m_pane->url->setText(namedUrl);
        m_pane->Audition();
        ASSERT_TRUE(WaitPlaying(" Named FM"));
    }
    m_pane->url->setText(namelessUrl);
    m_pane->Audition();
    // There is no name to wait for, so the state flags are checked directly.
    ASSERT_TRUE(WaitFor([&] { return m_context.state.StationPlaying && !m_pane->Player().Connecting(); }));
    EXPECT_EQ(Captions(LV()), (QStringList{"Listed", "Named FM", namelessUrl}));
    EXPECT_EQ(LV()->topLevelItem(1)->text(1), "Jazz, Smooth");
    EXPECT_EQ(LV()->topLevelItem(1)->text(3), "http://named.example/");
    EXPECT_EQ(m_pane->ClickedIndex(), 2);

    LV()->clearSelection();
    // The nameless row 2 is the clicked one, yet row 1 must be filed: the current row is what
    // AddToFavorites takes.
    LV()->setCurrentItem(LV()->topLevelItem(1));
    m_pane->AddToFavorites();
    const std::vector<StationRecord> favorites = StationFile(File("favorites.dat")).ReadAll();
    ASSERT_EQ(favorites.size(), 1u);
    // The fields are in record order: home, stream, genre, name. All of them come from the row the
    // audition filled.
    EXPECT_EQ(favorites[0], (StationRecord{"http://named.example/", namedUrl, "Jazz, Smooth", "Named FM"}));

    // An audition stopped before it connected leaves no row behind.
    IcyServer::Config slowConfig = Radio("Slow FM", "Talk", "http://slow/");
    slowConfig.headerDelayMs = 3000;
    IcyServer slow(slowConfig);
    m_pane->url->setText(QString::fromLatin1(slow.Url()));
    m_pane->Audition();
    // Stop must hit a connect that has reached the server, so the connection is awaited first.
    ASSERT_TRUE(slow.WaitForConnections(1, 5000, 1));
    m_pane->StopStation();
    EXPECT_EQ(Captions(LV()), (QStringList{"Listed", "Named FM", namelessUrl}));
}

// A server whose certificate nobody vouches for is refused, and the status says so after the
// usual text.
TEST_F(RadioStreamTest, ARefusedCertificateIsNamedInTheStatus) {
    TUNVIRA_REQUIRE_TOOL("openssl");
    ASSERT_TRUE(QSslSocket::supportsSsl()) << "Qt has no TLS backend";
    QTemporaryDir keys;
    const QString key = keys.filePath("key.pem"), cert = keys.filePath("cert.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                              "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(60000) && openssl.exitCode() == 0) << openssl.readAllStandardError().constData();
    QFile certFile(cert), keyFile(key);
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(certFile.readAll()));
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    QSslServer server;
    server.setSslConfiguration(tls);
    int handshakes = 0;
    // Counting handshakes proves that the client got as far as TLS, so the failure is not simply
    // an unreachable port.
    QObject::connect(&server, &QSslServer::startedEncryptionHandshake, [&] { ++handshakes; });
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));

    m_pane->url->setText(QStringLiteral("https://127.0.0.1:%1/stream").arg(server.serverPort()));
    m_pane->Audition();
    ASSERT_TRUE(WaitFor([&] { return !m_pane->Player().Connecting(); }));
    // The extra sentence makes the text longer, which is why both labels are measured again below.
    const QString refused = kNotFound + ". The server's certificate could not be verified.";
    EXPECT_EQ(m_pane->Lstatus->text(), refused);
    EXPECT_EQ(m_pane->lab_state->text(), refused);
    EXPECT_TRUE(ShowsWhole(m_pane->Lstatus));
    EXPECT_TRUE(ShowsWhole(m_pane->lab_state));
    EXPECT_GE(handshakes, 1);
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_FALSE(m_context.state.StationPlaying);
}

namespace {

// The process's descriptors above the standard three, each with whether it is close-on-exec.
std::map<int, bool> OwnDescriptors() {
    std::map<int, bool> fds;
    const QDir folder("/proc/self/fd");
    // The entries link to sockets, pipes and devices, which QDir leaves out of a file listing
    // unless System is given.
    for (const QString &name : folder.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const int fd = name.toInt();
        // The descriptor used to read the folder is in the listing too but is closed by now, so
        // fcntl fails for it and it is skipped.
        const int flags = ::fcntl(fd, F_GETFD);
        if (fd > 2 && flags >= 0)
            fds[fd] = flags & FD_CLOEXEC;
    }
    return fds;
}

QString Target(const QString &link) { return QFileInfo(link).symLinkTarget(); }

} // namespace

// While a station plays, a program Tunvira starts (the station page's browser, handed to the
// desktop as the administrator) holds only the standard descriptors: Stop really ends the
// station's connection, and every descriptor the connection opened is close-on-exec.
TEST_F(RadioStreamTest, AProgramStartedDuringPlaybackInheritsNoDescriptor) {
    ASSERT_FALSE(Mp3().isEmpty());
    IcyServer server(Radio("Open FM", "Talk", "http://open.example/"));
    // The test process already has descriptors of its own; only those added while the station
    // starts are held to the rule.
    const std::map<int, bool> before = OwnDescriptors();
    m_pane->url->setText(QString::fromLatin1(server.Url()));
    m_pane->Audition();
    ASSERT_TRUE(WaitPlaying("Open FM"));
    for (const auto &[fd, closeOnExec] : OwnDescriptors()) {
        if (!before.count(fd)) {
            EXPECT_TRUE(closeOnExec) << fd << " " << Target(QStringLiteral("/proc/self/fd/%1").arg(fd)).toStdString();
        }
    }

    // A stand-in for the desktop's opener: it notes its process id and becomes a sleeping
    // program that keeps whatever it inherited.
    QTemporaryDir bin;
    const QString pidFile = bin.filePath("opener.pid");
    {
        QFile opener(bin.filePath("xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        // The process id is written to a temporary name and then moved, so once the file exists it
        // is complete. exec replaces the shell without changing the id, so the number noted is
        // that of the sleeping program.
        opener.write("#!/bin/sh\necho \"$1\" > \"$0.url\"\necho $$ > \"$0.tmp\" && mv \"$0.tmp\" \"" +
                     QFile::encodeName(pidFile) + "\"\nexec sleep 60\n");
        // Closed before it is run: the text must be written out, and Linux refuses to execute a
        // file still open for writing.
        opener.close();
        opener.setPermissions(opener.permissions() | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    // Makes the page take the road it uses for the administrator without the test running as one.
    m_pane->InfoPage().RunningAsRoot = [] { return true; };
    m_pane->OpenStationInfo();
    qputenv("PATH", path);
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(pidFile); }, 10000));
    QFile pidText(pidFile);
    ASSERT_TRUE(pidText.open(QIODevice::ReadOnly));
    const int pid = pidText.readAll().trimmed().toInt();
    ASSERT_GT(pid, 0);
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    // Until exec has happened the process is still the shell, whose descriptors are not the ones
    // to judge.
    EXPECT_TRUE(WaitFor([&] { return Target(proc + "/exe").endsWith("/sleep"); }, 10000));
    // What the program opens for itself while it starts (its locale) it closes again; what it
    // inherited it keeps.
    QStringList inherited;
    // The result is not used: after two seconds the last listing is kept, and the comparison below
    // reports it together with what each descriptor points to.
    WaitFor(
        [&] {
            inherited = QDir(proc + "/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
            std::sort(inherited.begin(), inherited.end());
            return inherited == QStringList{"0", "1", "2"};
        },
        2000);
    QStringList targets;
    for (const QString &fd : inherited)
        targets << fd + " -> " + Target(proc + "/fd/" + fd);
    EXPECT_EQ(inherited, (QStringList{"0", "1", "2"})) << targets.join(", ").toStdString();
    // Standard input comes from the null device and not from the test's own input.
    EXPECT_EQ(Target(proc + "/fd/0"), "/dev/null");
    QFile opened(bin.filePath("xdg-open.url"));
    EXPECT_TRUE(opened.open(QIODevice::ReadOnly) && opened.readAll().trimmed() == server.Url());

    // With the program still running, Stop closes the station's connection.
    m_pane->StopStation();
    // A copy of the socket held by the sleeping program would keep the connection open on the
    // server, so the count reaching zero confirms the listing from the other side.
    EXPECT_TRUE(server.WaitForConnections(0, 2000));
    ::kill(pid, SIGTERM);
}

TEST_F(RadioStreamTest, PlaylistsPlayTheirFirstGoodEntry) {
    ASSERT_FALSE(Mp3().isEmpty());
    IcyServer station(Radio("Listed FM", "Jazz", "http://listed/"));
    const QByteArray good = station.Url("/live");
    // Expected to fail at once, so that the player has to move on to the next entry.
    const QByteArray dead = "http://127.0.0.1:1/dead";
    // Most lists name the dead address first. The pls case writes File2 before File1, so taking
    // the lines as written would reach the good entry at once, while the numbers put the dead one
    // first. In the last case the address gives no hint, and the content type has to.
    const struct {
        const char *kind, *path, *contentType;
        QByteArray body;
    } cases[] = {
        {"m3u", "/listen.m3u", "audio/x-mpegurl", dead + "\n" + good + "\n"},
        {"extended m3u", "/listen.M3U", "audio/mpegurl",
         "#EXTM3U\r\n#EXTINF:-1,Dead\r\n" + dead + "\r\n#EXTINF:-1,Listed FM\r\n" + good + "\r\n"},
        {"pls", "/listen.pls?sid=1", "audio/x-scpls",
         "[playlist]\nFile2=" + good + "\nTitle2=Listed FM\nFile1=" + dead + "\nNumberOfEntries=2\nVersion=2\n"},
        {"pls under a name that does not say so", "/tunein", "audio/x-scpls", "[playlist]\r\nFile1=" + good + "\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        IcyServer::Config config;
        // The list is served as an ordinary HTTP answer with a plain body, not as an audio stream.
        config.statusLine = "HTTP/1.0 200 OK";
        config.headerLines = {QByteArray("Content-Type: ") + c.contentType};
        config.rawBody = c.body;
        IcyServer list(config);
        m_pane->url->setText(QString::fromLatin1(list.Url(c.path)));
        m_pane->Audition();
        ASSERT_TRUE(WaitPlaying("Listed FM")) << m_pane->Lstatus->text().toStdString();
        // The request for /live shows that the entry from the list was opened and not some other
        // path on the server.
        EXPECT_TRUE(station.LastRequest().startsWith("GET /live ")) << station.LastRequest().constData();
        m_pane->StopStation();
    }

    // A station whose address is a playlist plays from the list as well.
    IcyServer::Config config;
    config.statusLine = "HTTP/1.0 200 OK";
    config.headerLines = {"Content-Type: audio/x-scpls"};
    config.rawBody = "[playlist]\nFile1=" + good + "\n";
    IcyServer list(config);
    Write("radio.dat", {Station("Listed", QString::fromLatin1(list.Url("/l.pls")), "Jazz")});
    ClickNode("Radio Stations");
    DoubleClickRow(0);
    ASSERT_TRUE(WaitPlaying("Listed FM"));
    // A dead entry along the way is passed over without a message box.
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(RadioPaneTest, TreeClicksFillTheList) {
    Write("radio.dat", {Station("Opera Live", "http://o/", "Classical/Opera"),
                        Station("Rock One", "http://r/", "Pop/Rock"),
                        Station("Jazz Hour", "http://j/", "Jazz")});
    Write("history.dat", {Station("Late JAZZ night", "http://h1/", "x"),
                          Station("Talk", "http://h2/", "y")});
    Write("favorites.dat", {Station("Fav", "http://f/", "z")});
    TextTreeModel &tree = m_pane->StationTree();
    // Gives the tree two nodes called "Jazz", one under History and one among the genres, so that
    // the node's place and not its text must choose the file.
    tree.AddChild(tree.FindNodeByText("History"), "Jazz");

    ClickNode("Radio Stations");
    EXPECT_EQ(Captions(LV()), (QStringList{"Opera Live", "Rock One", "Jazz Hour"}));
    EXPECT_EQ(LV()->topLevelItem(0)->text(1), "Classical/Opera");
    // The columns are name, genre, stream address and home address, in that order.
    EXPECT_EQ(LV()->topLevelItem(0)->text(2), "http://o/");
    EXPECT_EQ(LV()->topLevelItem(0)->text(3), "http://home/");
    EXPECT_EQ(m_context.state.CurrentNodeName, "Radio Stations");

    // "Opera" is found inside "Classical/Opera".
    ClickNode("Opera"); // a sub-genre matches the directory, not the history
    EXPECT_EQ(Captions(LV()), QStringList{"Opera Live"});

    // The History child "Jazz" comes after the genre "Jazz" in tree order.
    const QModelIndex historyJazz = tree.index(0, 0, tree.FindNodeByText("History"));
    m_pane->tv->setCurrentIndex(historyJazz);
    m_pane->tvClick();
    // Under History the text is looked for in the station's name and not its genre, which is "x"
    // here.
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
    // The list was empty just before, so the row that appears can only come from this click.
    QTest::mouseClick(m_pane->tv->viewport(), Qt::RightButton, {},
                      m_pane->tv->visualRect(favorites).center());
    EXPECT_EQ(Captions(LV()), QStringList{"Fav"});
}

TEST_F(RadioPaneTest, LongListIsKeptByRadioStations) {
    std::vector<StationRecord> many;
    // 345 rows are enough for the list to count as long. Radio Stations then leaves the rows of
    // "Rock" in place, although the file holds 346. After "Folk" the list has one row, so the same
    // click loads the whole file.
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
                        Station("Jazz Talk", "http://b/", "Talk"),
                        Station("Caf\u00e9 del Mar", "http://c/", "Chill")});
    ClickNode("Talk");
    EXPECT_EQ(Captions(LV()), QStringList{"Jazz Talk"});
    // Mode 0 searches the genre and mode 1 the name, so "jazz" finds a different station in each.
    // "cafe" finds "Café", which means accents are ignored as well as case. Blank text empties the
    // list.
    const struct {
        int mode;
        QString text;
        QStringList rows;
    } cases[] = {
        {0, "  JAZZ ", {"Smooth Nights"}},
        {1, "jazz", {"Jazz Talk"}},
        {1, "cafe", {"Caf\u00e9 del Mar"}},
        {1, "CAF\u00c9", {"Caf\u00e9 del Mar"}},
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
    // Reset goes back to the node clicked before the searches, here "Talk".
    m_pane->Reset();
    EXPECT_EQ(Captions(LV()), QStringList{"Jazz Talk"});
    m_pane->pan_search->show();
    m_pane->Return();
    EXPECT_FALSE(m_pane->pan_search->isVisible());

    // In the library view the search and Reset go to the library.
    QString asked;
    // Both hooks write to one string; the mode goes in front of the text, so "1x" means mode 1,
    // left over from the last case, and text "x".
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
    // A genre without a name is enough to file the address.
    m_pane->egenre->setText("Jazz");
    m_pane->AddRadio();
    // A new name does not make a new station, since the address is the key; the stored record
    // keeps its old data.
    m_pane->ename->setText("Other name");
    m_pane->AddRadio(); // same address: not filed again, and the user is told
    ASSERT_EQ(StationFile(File("radio.dat")).ReadAll().size(), 1u);
    EXPECT_EQ(StationFile(File("radio.dat")).ReadAll()[0].Genre, "Jazz");
    // Three calls gave two messages: the first, with only an address, was ignored in silence.
    ASSERT_EQ(m_messages.size(), 2);
    EXPECT_TRUE(m_messages[0].contains("was added"));
    EXPECT_TRUE(m_messages[1].contains("already"));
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
    // Row 0 is selected anew each time, because the row below moves up after a removal.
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
    // A second tree loaded from disk equals the one in memory, so the cleared History node was
    // written without waiting for the program to close.
    TextTreeModel saved;
    saved.LoadFile(File("treetext.txt"));
    EXPECT_EQ(saved.ToText(), m_pane->StationTree().ToText());
    EXPECT_EQ(LV()->topLevelItemCount(), 0);
    // The History node is still the selected one, so its menu entry stays available even though
    // nothing is left.
    EXPECT_TRUE(m_pane->act_ClearHistory->isEnabled());
}

TEST_F(RadioPaneTest, ListMovesAndShowConceal) {
    Write("radio.dat", {Station("A", "http://a/", "g"), Station("B", "http://b/", "g"),
                        Station("C", "http://c/", "g")});
    ClickNode("Radio Stations");
    m_pane->LV->setCurrentItem(LV()->topLevelItem(0));
    // The first row cannot go higher; the call must change nothing and not wrap round to the end.
    m_pane->MoveSelectedRow(-1);
    EXPECT_EQ(Captions(LV()), (QStringList{"A", "B", "C"}));
    m_pane->MoveSelectedRow(1);
    EXPECT_EQ(Captions(LV()), (QStringList{"B", "A", "C"}));
    // The address moved along with the caption, so the whole row changed places.
    EXPECT_EQ(LV()->topLevelItem(1)->text(2), "http://a/");

    // Next with no station playing moves the selection only, clamped at the end.
    m_pane->NextStation();
    m_pane->NextStation();
    EXPECT_EQ(m_pane->ClickedIndex(), 2);
    EXPECT_TRUE(m_context.state.StationListActive);
    m_pane->PreviousStation();
    EXPECT_EQ(m_pane->ClickedIndex(), 1);

    // Showing the second list takes exactly its height from the station list, and hiding it gives
    // that height back.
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
    // The player asks this variable for the time, so ten minutes pass without waiting.
    qint64 now = 1'000'000;
    player.Now = [&] { return now; };
    state.StationPlaying = true;
    player.RestartClock();
    now += 65'000;
    player.PauseOrResume();
    EXPECT_TRUE(state.StationPaused);
    // 65 seconds have run before the pause. The 600 paused seconds are left out and 2 more follow,
    // which makes 67, shown as 00:01:07.
    now += 600'000; // ten minutes paused
    EXPECT_EQ(StreamPlayer::FormatElapsed(player.ElapsedMs()), "00:01:05");
    player.PauseOrResume();
    now += 2'000;
    EXPECT_EQ(StreamPlayer::FormatElapsed(player.ElapsedMs()), "00:01:07");
    // Hours are not wrapped at 24: 25 hours and 61 seconds read 25:01:01.
    EXPECT_EQ(StreamPlayer::FormatElapsed(25 * 3600'000LL + 61'000), "25:01:01");
}

// A first start fills the directory; every genre and sub-genre node a shipped station is
// filed under lists it, and lists nothing else.
TEST_F(RadioPaneTest, FirstStartListsShippedStationsUnderTheirGenreNodes) {
    // SetUp left an empty file here, and CreateIfMissing writes only when there is none.
    ASSERT_TRUE(QFile::remove(File("radio.dat")));
    ASSERT_TRUE(StarterStations::CreateIfMissing(File("radio.dat")));

    TextTreeModel &tree = m_pane->StationTree();
    const QModelIndex stations = tree.FindNodeByText("Radio Stations");
    // The node below `parent` with this text (genre texts recur under other genres).
    auto child = [&](const QModelIndex &parent, const QString &text) {
        for (int i = 0; i < tree.rowCount(parent); ++i)
            if (tree.Text(tree.index(i, 0, parent)) == text)
                return tree.index(i, 0, parent);
        return QModelIndex();
    };
    // Holds the expected rows for each node, in the order of All(), since the file and therefore
    // the list keep that order.
    std::map<QStringList, QStringList> byNode; // {genre} and {genre, sub-genre}
    for (const StationRecord &r : StarterStations::All()) {
        const QStringList parts = r.Genre.split(", ");
        ASSERT_LE(parts.size(), 2) << r.Genre.toStdString();
        // A station with a sub-genre is expected twice: under its genre and under the child node.
        byNode[{parts[0]}] << r.Name;
        if (parts.size() == 2)
            byNode[parts] << r.Name;
    }
    // These genres must each have at least one shipped station; without an entry in the map their
    // nodes would not be visited at all.
    for (const char *genre : {"Electronic", "Alternative", "World", "Spoken", "Other/Mixed", "Classical"})
        EXPECT_TRUE(byNode.count({genre})) << genre;
    for (const auto &[path, names] : byNode) {
        SCOPED_TRACE(path.join(" > ").toStdString());
        // Walks from Radio Stations down one text at a time, so a sub-genre name used under two
        // genres leads to the right node.
        QModelIndex node = stations;
        for (const QString &text : path)
            node = child(node, text);
        ASSERT_TRUE(node.isValid());
        m_pane->tv->setCurrentIndex(node);
        m_pane->tvClick();
        // Nodes match by substring, so a genre text that merely contains another node's text would
        // show up here as an extra row.
        EXPECT_EQ(Captions(LV()), names);
    }
    EXPECT_EQ(Names("radio.dat").size(), static_cast<qsizetype>(StarterStations::All().size()));
}

// A station file that exists belongs to the user: emptied or not, it is never refilled.
TEST_F(RadioPaneTest, ExistingStationFileIsNeverRefilled) {
    // SetUp's empty file counts as existing, so nothing is written and the size stays zero.
    EXPECT_FALSE(StarterStations::CreateIfMissing(File("radio.dat")));
    EXPECT_EQ(QFileInfo(File("radio.dat")).size(), 0);
    for (const StationRecord &r : StarterStations::All()) {
        // section takes the part before the comma, which is the name of the genre node.
        ClickNode(r.Genre.section(", ", 0, 0));
        EXPECT_EQ(LV()->topLevelItemCount(), 0) << r.Genre.toStdString();
    }

    // The same must hold for a file with content: the user's one station is neither replaced nor
    // added to.
    Write("radio.dat", {Station("Mine", "http://127.0.0.1:1/a", "Jazz")});
    EXPECT_FALSE(StarterStations::CreateIfMissing(File("radio.dat")));
    EXPECT_EQ(Names("radio.dat"), QStringList{"Mine"});
}

// Every shipped record survives the 234-byte form whole, with a web address that fits.
TEST(StarterStations, RecordsAreWellFormed) {
    // Built directly from the built-in tree, so neither a window nor a data folder is needed.
    TextTreeModel tree;
    tree.BuildStationTree();
    QStringList streams;
    for (const StationRecord &r : StarterStations::All()) {
        SCOPED_TRACE(r.Name.toStdString());
        const QUrl url(r.StreamUrl);
        EXPECT_TRUE(url.isValid() && !url.host().isEmpty());
        EXPECT_TRUE(url.scheme() == "http" || url.scheme() == "https");
        // Measured in Latin-1 bytes, the unit the capacities of the stored fields are given in.
        EXPECT_LE(r.StreamUrl.toLatin1().size(), StationRecord::kStreamUrlCapacity);
        EXPECT_LE(r.HomeUrl.toLatin1().size(), StationRecord::kHomeUrlCapacity);
        EXPECT_FALSE(r.Name.isEmpty());
        // A text that was cut or could not be encoded would come back different, so equality
        // covers all fields at once.
        EXPECT_EQ(StationRecord::FromBytes(r.ToBytes()), r);
        EXPECT_TRUE(StationRecord::Fits(r.Genre, StationRecord::kGenreCapacity));
        // "Genre" or "Genre, Sub-genre": a genre under "Radio Stations" and one of its children.
        const QStringList parts = r.Genre.split(", ");
        // Finds a node by its text, so checking the parent rules out a node of the same name
        // elsewhere in the tree.
        const QModelIndex genre = tree.FindNodeByText(parts[0]);
        ASSERT_TRUE(genre.isValid());
        EXPECT_EQ(tree.Text(genre.parent()), "Radio Stations");
        if (parts.size() > 1) {
            QStringList subs;
            for (int i = 0; i < tree.rowCount(genre); ++i)
                subs << tree.Text(tree.index(i, 0, genre));
            EXPECT_TRUE(subs.contains(parts[1])) << r.Genre.toStdString();
        }
        // No stream may appear twice, because stations are told apart by their address when they
        // are filed.
        EXPECT_FALSE(streams.contains(r.StreamUrl));
        streams << r.StreamUrl;
    }
}
