// Plays from a real icecast2 server on 127.0.0.1, fed by the ffmpeg tool, and changes the
// title through icecast's admin interface.
#include "StreamTestSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kSourcePassword[] = "source-pw";
constexpr char kAdminPassword[] = "admin-pw";

quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// GET on 127.0.0.1 with the admin credentials; the HTTP status, 0 when unreachable.
int AdminGet(const QUrl &url) {
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setRawHeader("Authorization",
                         "Basic " + (QByteArray("admin:") + kAdminPassword).toBase64());
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

} // namespace

class IcecastTest : public OutputTest {
protected:
    void SetUp() override {
        const QString icecast = QStandardPaths::findExecutable("icecast2");
        if (icecast.isEmpty())
            GTEST_SKIP() << "icecast2 is not installed";
        ASSERT_FALSE(QStandardPaths::findExecutable("ffmpeg").isEmpty());
        OutputTest::SetUp();
        m_outputUp = true;
        DeviceMixer::Instance().SetNullSpeed(1.0); // a live stream comes in real time anyway

        ASSERT_TRUE(m_dir.isValid());
        const QString base = m_dir.path();
        QDir().mkpath(base + "/log");
        // icecast refuses to run as root; it then drops to nobody, who must reach its folders.
        ::chmod(base.toUtf8().constData(), 0755);
        ::chmod((base + "/log").toUtf8().constData(), 0777);
        m_port = FreePort();
        const QString changeOwner = ::geteuid() == 0
            ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
            : "";
        const QString xml = QStringLiteral(R"(<icecast>
  <limits><clients>10</clients><sources>2</sources><burst-size>65536</burst-size><source-timeout>10</source-timeout></limits>
  <authentication><source-password>%1</source-password><admin-user>admin</admin-user><admin-password>%2</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>%3</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <paths><basedir>%4</basedir><logdir>%4/log</logdir><webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>
  <security><chroot>0</chroot>%5</security>
</icecast>
)").arg(kSourcePassword, kAdminPassword).arg(m_port).arg(base, changeOwner);
        QFile config(base + "/icecast.xml");
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(xml.toUtf8());
        config.close();
        ::chmod(config.fileName().toUtf8().constData(), 0644);

        m_icecast.setProcessChannelMode(QProcess::MergedChannels);
        m_icecast.start(icecast, {"-c", config.fileName()});
        ASSERT_TRUE(m_icecast.waitForStarted(5000));
        for (int i = 0; i < 100 && AdminGet(ServerUrl("/status-json.xsl")) != 200; ++i)
            QThread::msleep(50);
        ASSERT_EQ(AdminGet(ServerUrl("/status-json.xsl")), 200) << m_icecast.readAll().constData();

        m_source.setProcessChannelMode(QProcess::MergedChannels);
        m_source.start("ffmpeg", {"-v", "error", "-re", "-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=44100", "-ac", "2", "-c:a", "libmp3lame",
                                  "-b:a", "128k", "-content_type", "audio/mpeg", "-ice_name", "Tunvira Test FM",
                                  "-ice_genre", "Test Genre", "-ice_url", "http://tunvira.test/", "-f", "mp3",
                                  QStringLiteral("icecast://source:%1@127.0.0.1:%2/live.mp3")
                                      .arg(kSourcePassword)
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
            OutputTest::TearDown();
    }

    QUrl ServerUrl(const QString &path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }

    bool SetSong(const QString &song) {
        QUrl url = ServerUrl("/admin/metadata");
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

TEST_F(IcecastTest, PlaysAStationWithItsHeadersAndTitles) {
    const QByteArray url = ServerUrl("/live.mp3").toString().toUtf8();
    HSTREAM stream = 0;
    // The mount appears once ffmpeg has connected.
    for (int i = 0; i < 100 && !stream; ++i) {
        stream = BASS_StreamCreateURL(url.constData(), 0, 0x800000, nullptr, nullptr);
        if (!stream)
            QThread::msleep(100);
    }
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode() << " " << m_source.readAll().constData();
    const QList<QByteArray> headers = BASS_StreamGetTags(stream, BASS_TAG_ICY);
    EXPECT_TRUE(headers.value(0).startsWith("HTTP/1.")) << headers.value(0).constData();
    EXPECT_TRUE(headers.contains("icy-name:Tunvira Test FM")) << headers.join('|').constData();
    EXPECT_TRUE(headers.contains("icy-genre:Test Genre")) << headers.join('|').constData();
    EXPECT_TRUE(headers.contains("icy-url:http://tunvira.test/")) << headers.join('|').constData();
    EXPECT_TRUE(headers.contains("icy-metaint:16000")) << headers.join('|').constData();

    SyncLog log;
    log.Attach(stream);
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    ASSERT_TRUE(SetSong("Icecast Artist - First Song"));
    EXPECT_TRUE(log.WaitForMeta("StreamTitle='Icecast Artist - First Song';", 15000));
    ASSERT_TRUE(SetSong("Icecast Artist - Don't Stop"));
    EXPECT_TRUE(log.WaitForMeta("StreamTitle='Icecast Artist - Don't Stop';", 15000));
    EXPECT_GT(BASS_ChannelGetPosition(stream), 0.0);
    EXPECT_TRUE(BASS_StreamFree(stream));
}
