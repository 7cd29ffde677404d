// The radio road once against a real icecast2 server on 127.0.0.1, fed by the ffmpeg tool.
#include "core/AppContext.h"
#include "engines/mixer/DeviceMixer.h"
#include "engines/output/Bass.h"
#include "radio/RadioPane.h"
#include "radio/Reminder.h"
#include "radio/StationFile.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

int AdminGet(const QUrl &url) {
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Basic " + QByteArray("admin:admin-pw").toBase64());
    QNetworkReply *reply = manager.get(request);
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 5000))
        reply->abort();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

class RadioIcecastTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString icecast = QStandardPaths::findExecutable("icecast2");
        if (icecast.isEmpty())
            GTEST_SKIP() << "icecast2 is not installed";
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
        m_outputUp = true;
        const QString base = m_dir.path();
        QDir().mkpath(base + "/log");
        // icecast refuses to run as root; it then drops to nobody, who must reach its folders.
        ::chmod(base.toUtf8().constData(), 0755);
        ::chmod((base + "/log").toUtf8().constData(), 0777);
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            m_port = probe.serverPort();
        }
        const QString owner = ::geteuid() == 0
            ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>" : "";
        QFile config(base + "/icecast.xml");
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral(R"(<icecast>
  <limits><clients>10</clients><sources>2</sources><source-timeout>10</source-timeout></limits>
  <authentication><source-password>source-pw</source-password><admin-user>admin</admin-user><admin-password>admin-pw</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>%1</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <paths><basedir>%2</basedir><logdir>%2/log</logdir><webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><errorlog>error.log</errorlog><loglevel>1</loglevel></logging>
  <security><chroot>0</chroot>%3</security>
</icecast>
)").arg(m_port).arg(base, owner).toUtf8());
        config.close();
        ::chmod(config.fileName().toUtf8().constData(), 0644);
        m_icecast.start(icecast, {"-c", config.fileName()});
        ASSERT_TRUE(m_icecast.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return AdminGet(Url("/status-json.xsl")) == 200; }, 5000));
        m_source.start("ffmpeg", {"-v", "error", "-re", "-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=44100", "-ac", "2", "-c:a",
                                  "libmp3lame", "-b:a", "128k", "-content_type", "audio/mpeg",
                                  "-ice_name", "Icecast FM", "-ice_genre", "Test Jazz", "-ice_url",
                                  "http://icecast.test/", "-f", "mp3",
                                  QStringLiteral("icecast://source:source-pw@127.0.0.1:%1/live.mp3")
                                      .arg(m_port)});
        ASSERT_TRUE(m_source.waitForStarted(5000));
    }
    void TearDown() override {
        for (QProcess *p : {&m_source, &m_icecast}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished(2000);
            }
        }
        if (m_outputUp)
            BASS_Free();
    }
    QUrl Url(const QString &path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }
    bool SetSong(const QString &song) {
        QUrl url = Url("/admin/metadata");
        QUrlQuery query;
        query.addQueryItem("mount", "/live.mp3");
        query.addQueryItem("mode", "updinfo");
        query.addQueryItem("song", song);
        url.setQuery(query);
        return AdminGet(url) == 200;
    }

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    bool m_outputUp = false;
    QProcess m_icecast;
    QProcess m_source;
};

} // namespace

TEST_F(RadioIcecastTest, AddPlayTitleAndStop) {
    QTemporaryDir data;
    AppContext context;
    context.state.DataFolder = data.path() + '/';
    for (const char *name : {"radio.dat", "history.dat", "favorites.dat"})
        StationFile(data.filePath(name)).Clear();
    QString timeDisplay;
    context.commands.SetTimeDisplay = [&](const QString &t) { timeDisplay = t; };
    QStringList messages;
    Reminder::SetHandler([&](bool, const QString &text) { messages << text; return true; });
    QWidget surface;
    surface.resize(588, 442);
    RadioPane pane(&surface, context);
    pane.Player().CheckConnection = [] { return true; };

    // The mount appears once ffmpeg has connected; until then a connect fails.
    const QString address = Url("/live.mp3").toString();
    bool playing = false;
    for (int i = 0; i < 20 && !playing; ++i) {
        pane.url->setText(address);
        pane.Audition();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.Player().Connecting(); }, 20000));
        playing = context.state.StationPlaying;
        if (!playing)
            QTest::qWait(250);
    }
    ASSERT_TRUE(playing) << pane.Lstatus->text().toStdString();
    EXPECT_EQ(pane.ename->text(), "Icecast FM");
    EXPECT_EQ(pane.egenre->text(), "Test Jazz");
    EXPECT_EQ(pane.eurl->text(), "http://icecast.test/");
    pane.AddRadio();
    pane.StopStation();

    ASSERT_TRUE(pane.SelectNode("Jazz"));
    pane.tvClick();
    ASSERT_EQ(pane.LV->topLevelItemCount(), 1);
    pane.LV->setCurrentItem(pane.LV->topLevelItem(0));
    pane.LVDblClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return context.state.StationPlaying && !pane.Player().Connecting(); }, 20000));
    ASSERT_TRUE(SetSong("Icecast Artist - Song"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane.lab_state->text() == "Icecast Artist - Song"; }, 20000))
        << pane.lab_state->text().toStdString();
    pane.StopStation();
    EXPECT_EQ(timeDisplay, "00:00:00");
    EXPECT_TRUE(pane.ename->text().isEmpty());
    Reminder::SetHandler({});
}
