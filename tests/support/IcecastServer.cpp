#include "support/IcecastServer.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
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

// GET with the admin credentials; the HTTP status, 0 when unreachable.
int AdminGet(const QUrl &url, QByteArray *body = nullptr) {
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Basic " + (QByteArray("admin:") + kAdminPassword).toBase64());
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (body)
        *body = reply->readAll();
    reply->deleteLater();
    return status;
}

} // namespace

IcecastServer::~IcecastServer() { Stop(); }

QUrl IcecastServer::Url(const QString &path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

bool IcecastServer::Start(const Station &station, QString *error) {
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
    const QString changeOwner =
        ::geteuid() == 0 ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>" : "";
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
    if (!config.open(QIODevice::WriteOnly)) {
        *error = config.errorString();
        return false;
    }
    config.write(xml.toUtf8());
    config.close();
    ::chmod(config.fileName().toUtf8().constData(), 0644);

    m_icecast.setProcessChannelMode(QProcess::MergedChannels);
    m_icecast.start(QStandardPaths::findExecutable(QStringLiteral("icecast2")), {"-c", config.fileName()});
    if (!m_icecast.waitForStarted(5000)) {
        *error = QStringLiteral("icecast2 did not start");
        return false;
    }
    for (int i = 0; i < 100 && AdminGet(Url("/status-json.xsl")) != 200; ++i)
        QThread::msleep(50);
    if (AdminGet(Url("/status-json.xsl")) != 200) {
        *error = QStringLiteral("icecast2 does not answer: ") + QString::fromLocal8Bit(m_icecast.readAll());
        return false;
    }
    m_source.setProcessChannelMode(QProcess::MergedChannels);
    m_source.start("ffmpeg", {"-v", "error", "-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
                              "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", "-content_type", "audio/mpeg",
                              "-ice_name", station.name, "-ice_genre", station.genre, "-ice_url", station.url,
                              "-f", "mp3",
                              QStringLiteral("icecast://source:%1@127.0.0.1:%2/live.mp3")
                                  .arg(kSourcePassword)
                                  .arg(m_port)});
    if (!m_source.waitForStarted(5000)) {
        *error = QStringLiteral("ffmpeg did not start");
        return false;
    }
    return true;
}

void IcecastServer::Stop() {
    for (QProcess *p : {&m_source, &m_icecast}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(5000))
            p->kill();
        p->waitForFinished(2000);
    }
}

bool IcecastServer::SetSong(const QString &song) {
    QUrl url = Url("/admin/metadata");
    QUrlQuery query;
    query.addQueryItem("mount", "/live.mp3");
    query.addQueryItem("mode", "updinfo");
    query.addQueryItem("song", song);
    url.setQuery(query);
    return AdminGet(url) == 200;
}

int IcecastServer::Listeners() {
    QUrl url = Url("/admin/listclients");
    QUrlQuery query;
    query.addQueryItem("mount", "/live.mp3");
    url.setQuery(query);
    QByteArray body;
    if (AdminGet(url, &body) != 200)
        return -1;
    return int(body.count("<listener>"));
}
