#include "AppInstallation.h"
#include "app/DesktopIntegration.h"
#include "app/Tfm_main.h"
#include "app/TrayIcon.h"
#include "engines/output/Bass.h"
#include "library/LibraryPane.h"
#include "radio/RadioPane.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_setting.h"
#include "support/IcyServer.h"
#include "support/PrivateBus.h"
#include "support/RequireTool.h"
#include "support/ToneFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

const QString kService = QStringLiteral("org.mpris.MediaPlayer2.tunvira");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
// Long enough that the seek to 8 s and its upper bound of 12 s both lie well inside the track.
constexpr int kTrackSeconds = 20;

struct Track {
    QString title, artist, album;
};
// The ampersands and angle brackets are there to show whether tag text is escaped where it must be
// and left alone elsewhere.
const Track kFirst{"First & <Best>", "Tom & Jerry", "Live <1>"};
const Track kSecond{"Second", "Ann", "Quiet"};

// Stands in for the desktop's notification server and keeps every Notify call.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app;
        uint replaces;
        QString summary, body;
        QVariantMap hints;
    };
    QList<Call> calls;

public slots:
    // The unnamed parameters are the icon, the actions and the timeout, which no test looks at.
    // The id is taken after the call is stored, so the first notice gets 101 and the second 102;
    // it is never 0, which in this protocol means that nothing is replaced.
    uint Notify(const QString &app, uint replaces, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &hints, int) {
        calls << Call{app, replaces, summary, body, hints};
        return uint(100 + calls.size());
    }
};

// Records the player's PropertiesChanged signals as they reach a client.
class ChangeLog : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> changes;
    // Searches the whole history, not just the latest change, so a value counts even if a later
    // signal has already replaced it.
    bool Saw(const QString &name, const QVariant &value) const {
        for (const QVariantMap &c : changes)
            if (c.contains(name) && c.value(name) == value)
                return true;
        return false;
    }
public slots:
    // PropertiesChanged names the interface it speaks for, and changes of other interfaces on the
    // same path are dropped here. The unnamed list holds properties announced without a value;
    // those are not recorded, so Saw does not find them.
    void Changed(const QString &interface, const QVariantMap &changed, const QStringList &) {
        if (interface == kPlayer)
            changes << changed;
    }
};

class DesktopBus : public ::testing::Test {
protected:
    void SetUp() override {
        TUNVIRA_REQUIRE_TOOL("dbus-daemon");
        TUNVIRA_REQUIRE_TOOL("ffmpeg");
        ASSERT_FALSE(bus.Address().isEmpty()) << bus.Error().toStdString();
        // The client has a named connection of its own, so its calls really cross the bus.
        // TearDown closes it by the same name.
        client = QDBusConnection::connectToBus(bus.Address(), "test-client");
        ASSERT_TRUE(client.isConnected());
        for (const Track &t : {kFirst, kSecond}) {
            // The WAV is overwritten on each round; only the MP3 is numbered, from the files made
            // so far: track1.mp3, then track2.mp3.
            const QString wav = inst.program.filePath("tone.wav");
            ASSERT_TRUE(ToneFixture::WriteToneWav(wav, 44100, 2, kTrackSeconds));
            const QString mp3 = inst.program.filePath(QStringLiteral("track%1.mp3").arg(files.size() + 1));
            QString log;
            ASSERT_TRUE(ToneFixture::EncodeWithFfmpeg(wav, mp3,
                                                      {"-metadata", "title=" + t.title, "-metadata",
                                                       "artist=" + t.artist, "-metadata", "album=" + t.album,
                                                       "-write_id3v1", "1"},
                                                      &log))
                << log.toStdString();
            files << mp3;
        }
    }
    void TearDown() override {
        // The window goes first, while the bus is still up; from here on the integration pointer
        // is no longer valid.
        window.reset();
        QDBusConnection::disconnectFromBus("test-client");
    }

    // Starts Tunvira and plays both tracks from the library view, the first one now.
    void StartPlaying() {
        window = inst.Start();
        integration = window->findChild<DesktopIntegration *>();
        // A failed ASSERT leaves only this helper, not the test that called it, so callers must
        // check HasFatalFailure before they go on.
        ASSERT_TRUE(integration && integration->Connected());
        window->SkinClickName("local");
        // Answers the file chooser with the fixture's two files, so AddFiles runs without a
        // dialog.
        window->Library()->ChooseFilesForTest = [this](const QString &) { return files; };
        window->Library()->AddFiles();
        ASSERT_TRUE(window->State().PlayerActive);
    }

    QDBusMessage Call(const QString &method, const QVariantList &args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kPlayer, method);
        m.setArguments(args);
        // The player answers on this thread, so the call must keep the event loop turning.
        return client.call(m, QDBus::BlockWithGui);
    }
    // The reply wraps the value in a D-Bus variant, which is unpacked here. An error reply carries
    // no such variant and yields an invalid QVariant, which reads as an empty string, 0 or false.
    QVariant Get(const QString &name) {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
        m << kPlayer << name;
        const QDBusMessage reply = client.call(m, QDBus::BlockWithGui);
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    // A map inside a variant arrives still marshalled as a QDBusArgument, so it needs qdbus_cast;
    // a plain toMap would not unpack it.
    QVariantMap Metadata() { return qdbus_cast<QVariantMap>(Get("Metadata").value<QDBusArgument>()); }
    QString Title() { return Metadata().value("xesam:title").toString(); }
    // Turns the event loop until the condition holds and gives up after 15 seconds with false. The
    // condition may run many times, so it should only look and not change anything.
    static bool Eventually(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 15000); }

    PrivateBus bus;
    Installation inst;
    // QDBusConnection has no default constructor; this one names no open connection until SetUp
    // assigns the real one.
    QDBusConnection client{QString()};
    QStringList files;
    std::unique_ptr<Tfm_main> window;
    // Owned by the window, among whose children it is found.
    DesktopIntegration *integration = nullptr;
};

TEST_F(DesktopBus, MediaControlsDriveTheLibraryPlayer) {
    ChangeLog log;
    // Subscribed before the program starts, so that no early change is missed.
    ASSERT_TRUE(client.connect(kService, kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged", &log,
                               SLOT(Changed(QString, QVariantMap, QStringList))));
    StartPlaying();
    ASSERT_FALSE(testing::Test::HasFatalFailure());

    ASSERT_TRUE(Eventually([&] { return Title() == kFirst.title; })) << Title().toStdString();
    const QVariantMap first = Metadata();
    EXPECT_EQ(first.value("xesam:artist").toStringList(), QStringList{kFirst.artist});
    EXPECT_EQ(first.value("xesam:album").toString(), kFirst.album);
    // MPRIS gives lengths in microseconds: 20,000,000 / 1e6 = 20. The tolerance leaves room for
    // the padding that MP3 encoding adds.
    EXPECT_NEAR(first.value("mpris:length").toLongLong() / 1e6, kTrackSeconds, 0.2);
    EXPECT_EQ(QUrl(first.value("xesam:url").toString()).toLocalFile(), files[0]);
    const QString firstId = first.value("mpris:trackid").value<QDBusObjectPath>().path();
    EXPECT_TRUE(firstId.startsWith('/')) << firstId.toStdString();
    EXPECT_EQ(Get("PlaybackStatus").toString(), "Playing");
    EXPECT_EQ(Get("CanSeek").toBool(), true);
    // DesktopEntry belongs to the root interface, while Get asks the player interface, so this
    // call is built by hand.
    QDBusMessage entry = QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
    entry << QStringLiteral("org.mpris.MediaPlayer2") << QStringLiteral("DesktopEntry");
    EXPECT_EQ(client.call(entry, QDBus::BlockWithGui).arguments().value(0).value<QDBusVariant>().variant().toString(),
              "org.tunvira.Tunvira");

    // Play/pause is the play button: it pauses and resumes the track in place.
    EXPECT_EQ(Call("PlayPause").type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(Eventually([&] { return window->State().PlayerPaused; }));
    // The signal reaches the client on its own path, so it may come later than the change in the
    // window's state and is waited for separately.
    ASSERT_TRUE(Eventually([&] { return log.Saw("PlaybackStatus", "Paused"); }));
    EXPECT_EQ(Get("PlaybackStatus").toString(), "Paused");
    Call("Play");
    ASSERT_TRUE(Eventually([&] { return !window->State().PlayerPaused; }));
    EXPECT_TRUE(window->State().PlayerActive);

    // A seek from the start lands where it was asked, within the seek bar's step.
    Call("Seek", {qlonglong(8'000'000)});
    // Times are in microseconds, so 8'000'000 is 8 s. The track plays on while the position is
    // polled; the bound of 12 s leaves room for that and for the bar's step, yet is well short of
    // the end.
    ASSERT_TRUE(Eventually([&] { return Get("Position").toLongLong() >= 7'900'000; }));
    EXPECT_LT(Get("Position").toLongLong(), 12'000'000);
    EXPECT_TRUE(window->State().PlayerActive);

    // The volume is the volume bar's: the output follows, and clients hear of it.
    QDBusMessage set = QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "Set");
    // Set expects a variant as its third argument; without the QDBusVariant wrapper the 0.3 would
    // be sent as a bare double and the signature would not match. The output counts in percent,
    // hence 30 below.
    set << kPlayer << QString("Volume") << QVariant::fromValue(QDBusVariant(0.3));
    EXPECT_EQ(client.call(set, QDBus::BlockWithGui).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(BASS_GetVolume(), 30);
    EXPECT_DOUBLE_EQ(Get("Volume").toDouble(), 0.3);
    ASSERT_TRUE(Eventually([&] { return log.Saw("Volume", 0.3); }));

    Call("Next");
    ASSERT_TRUE(Eventually([&] { return Title() == kSecond.title; })) << Title().toStdString();
    EXPECT_NE(Metadata().value("mpris:trackid").value<QDBusObjectPath>().path(), firstId);
    Call("Previous");
    ASSERT_TRUE(Eventually([&] { return Title() == kFirst.title; })) << Title().toStdString();

    Call("Stop");
    ASSERT_TRUE(Eventually([&] { return !window->State().PlayerActive; }));
    ASSERT_TRUE(Eventually([&] { return Get("PlaybackStatus").toString() == "Stopped"; }));
    EXPECT_TRUE(Metadata().isEmpty());
    EXPECT_TRUE(inst.notices.isEmpty()) << inst.notices.join('\n').toStdString();
}

// Notices go out only for changes made while the window is hidden and the switch is on; each
// one replaces the one before, and tag text reaches the body as text, not markup.
TEST_F(DesktopBus, TrackNoticesWhileHidden) {
    FakeNotifications server;
    QDBusConnection serverBus = QDBusConnection::connectToBus(bus.Address(), "test-notifications");
    // Declared after the server object, so it runs first at the end of the test and the connection
    // is closed before the object is destroyed.
    const auto closeServer = qScopeGuard([] { QDBusConnection::disconnectFromBus("test-notifications"); });
    ASSERT_TRUE(serverBus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots));
    // The name is taken only after the object is registered, so whoever finds the service also
    // finds its Notify.
    ASSERT_TRUE(serverBus.registerService("org.freedesktop.Notifications"));

    StartPlaying(); // shown: the first track is not told
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    // Refresh is called after each step so that the integration looks at this state before the
    // next step changes it.
    integration->Refresh();

    // Switched off on the Options dialog: hidden, yet nothing is told.
    window->Options()->ck_notify->setChecked(false);
    window->Options()->SaveOptions();
    window->Tray()->SendToTray();
    window->SkinClickName("btnnext");
    integration->Refresh();

    window->Options()->ck_notify->setChecked(true);
    window->Options()->SaveOptions();
    // Goes back from the second track to the first, so a notice wrongly sent for the step before
    // would carry the second title.
    window->SkinClickName("btnpre");
    integration->Refresh();
    // Notices travel in order on one connection: a notice sent too early would come first.
    ASSERT_TRUE(Eventually([&] { return server.calls.size() == 1; })) << server.calls.size();
    EXPECT_EQ(server.calls[0].app, "Tunvira");
    // The installed launcher's name, so the desktop shows the program's own name and icon.
    EXPECT_EQ(server.calls[0].hints.value("desktop-entry").toString(), "org.tunvira.Tunvira");
    // The summary is plain text and keeps its raw characters; only the body is markup and needs
    // escaping.
    EXPECT_EQ(server.calls[0].summary, kFirst.title);
    EXPECT_EQ(server.calls[0].body, QString::fromUtf8("Tom &amp; Jerry \u2014 Live &lt;1&gt;"));
    EXPECT_EQ(server.calls[0].replaces, 0u);

    window->SkinClickName("btnnext");
    integration->Refresh();
    ASSERT_TRUE(Eventually([&] { return server.calls.size() == 2; })) << server.calls.size();
    EXPECT_EQ(server.calls[1].summary, kSecond.title);
    EXPECT_EQ(server.calls[1].replaces, 101u);

    // Shown again: a change is not told, then or after the window hides once more.
    window->Tray()->Restore();
    // Moves to the first track while shown. Had this been told, the third notice would carry the
    // first title instead of the second.
    window->SkinClickName("btnpre");
    integration->Refresh();
    window->Tray()->SendToTray();
    integration->Refresh();
    window->SkinClickName("btnnext");
    integration->Refresh();
    ASSERT_TRUE(Eventually([&] { return server.calls.size() == 3; })) << server.calls.size();
    EXPECT_EQ(server.calls[2].summary, kSecond.title);

    // The default is false, so true can only come from what SaveOptions stored.
    EXPECT_TRUE(window->Settings()->ReadBool("desktop", "notify", false));
}

// For a stream: the stream title is the title, the station the artist and album; the station
// name is the stream's own header, so outside text, escaped in the notice's body.
TEST_F(DesktopBus, RadioTellsStationAndStreamTitle) {
    const QByteArray audio = IcyServer::MakeAudio("mp3", 3.0);
    ASSERT_FALSE(audio.isEmpty());
    IcyServer::Config config;
    // The announced icy-metaint and config.metaint must agree: a client counts that many audio
    // bytes to find the next title block, and would otherwise take audio for text.
    config.headerLines = {"icy-name:Jazz & <Blues>", "content-type:audio/mpeg", "icy-metaint:4096"};
    config.metaint = 4096;
    config.audio = audio;
    config.bytesPerSecond = 64000;
    IcyServer server(config);
    server.SetTitle("StreamTitle='Ann & Bob - <Song>';");
    FakeNotifications notices;
    QDBusConnection serverBus = QDBusConnection::connectToBus(bus.Address(), "test-notifications");
    const auto closeServer = qScopeGuard([] { QDBusConnection::disconnectFromBus("test-notifications"); });
    ASSERT_TRUE(serverBus.registerObject("/org/freedesktop/Notifications", &notices, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService("org.freedesktop.Notifications"));

    window = inst.Start();
    integration = window->findChild<DesktopIntegration *>();
    ASSERT_TRUE(integration && integration->Connected());
    // Hidden before the station starts, since changes made while the window is shown are not told.
    window->Tray()->SendToTray();
    RadioPane *radio = window->Radio();
    radio->ShowRadioPanel();
    radio->url->setText(QString::fromLatin1(server.Url()));
    radio->btn_audition->click();

    ASSERT_TRUE(Eventually([&] { return Title() == "Ann & Bob - <Song>"; })) << Title().toStdString();
    const QVariantMap meta = Metadata();
    EXPECT_EQ(meta.value("xesam:artist").toStringList(), QStringList{"Jazz & <Blues>"});
    EXPECT_EQ(meta.value("xesam:album").toString(), "Jazz & <Blues>");
    EXPECT_EQ(meta.value("xesam:url").toString(), QString::fromLatin1(server.Url()));
    // A live stream has no length, so the key is left out and not sent as 0.
    EXPECT_FALSE(meta.contains("mpris:length"));
    EXPECT_EQ(Get("CanSeek").toBool(), false);

    // The number of notices is left open; only the latest one is compared.
    ASSERT_TRUE(Eventually([&] { return !notices.calls.isEmpty(); }));
    EXPECT_EQ(notices.calls.last().summary, "Ann & Bob - <Song>");
    // Artist and album are both the station name here, and the body gives it once, without the
    // dash that joins two different values.
    EXPECT_EQ(notices.calls.last().body, "Jazz &amp; &lt;Blues&gt;");

    Call("Stop");
    ASSERT_TRUE(Eventually([&] { return !window->State().StationPlaying; }));
}

TEST(DesktopBusAbsent, ProgramRunsAsBefore) {
    Installation inst;
    auto window = inst.Start();
    // The integration object exists even without a bus; it only reports that it is not connected,
    // and the user gets no notice about it.
    auto *integration = window->findChild<DesktopIntegration *>();
    ASSERT_TRUE(integration);
    EXPECT_FALSE(integration->Connected());
    EXPECT_TRUE(inst.notices.isEmpty());
}

} // namespace

#include "desktop_bus_test.moc"
