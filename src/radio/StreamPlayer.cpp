#include "radio/StreamPlayer.h"

#include "core/AppState.h"

#include <QDateTime>
#include <QMutex>
#include <QSet>
#include <QTcpSocket>

namespace {

constexpr DWORD kStreamStatus = 0x800000;
// A host that answers on port 80 for as long as the web exists; only reachability matters.
constexpr const char *kCheckHost = "example.com";
constexpr int kCheckTimeoutMs = 4000;

void DownloadNothing(const void *, DWORD, void *) {}

// Players a title callback may still reach. The callback runs on the output layer's thread,
// so it looks its player up here under the lock that the destructor also takes.
QMutex g_liveLock;
QSet<StreamPlayer *> g_livePlayers;

} // namespace

StreamPlayer::StreamPlayer(AppState &state, QObject *parent)
    : QObject(parent), m_state(state) {
    Now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    CheckConnection = &StreamPlayer::DefaultConnectionCheck;
    QMutexLocker lock(&g_liveLock);
    g_livePlayers.insert(this);
}

StreamPlayer::~StreamPlayer() {
    {
        QMutexLocker lock(&g_liveLock);
        g_livePlayers.remove(this);
    }
    // Results posted while waiting are dropped with this object's posted events.
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
    }
}

bool StreamPlayer::Connect(const QString &address) {
    if (m_connecting.exchange(true))
        return false;
    if (m_worker) { // the last worker has ended: it cleared the marker as its last step
        m_worker->wait();
        delete m_worker;
    }
    const HSTREAM previous = m_stream;
    // The worker frees it; nothing here may touch that handle again.
    m_stream = 0;
    m_worker = QThread::create([this, address, previous] { RunWorker(address, previous); });
    m_worker->start();
    return true;
}

// Worker thread: calls only the output layer and the connection check.
void StreamPlayer::RunWorker(const QString &address, HSTREAM previous) {
    BASS_StreamFree(previous);
    QMetaObject::invokeMethod(this, [this] { emit ConnectStarted(); }, Qt::QueuedConnection);

    const QByteArray url = address.toUtf8();
    const HSTREAM stream =
        BASS_StreamCreateURL(url.constData(), 0, kStreamStatus, &DownloadNothing, nullptr);
    if (stream) {
        QMetaObject::invokeMethod(this, [this, stream] { OnStreamOpened(stream); },
                                  Qt::QueuedConnection);
        const RadioText::IcyFields fields =
            RadioText::ParseIcyHeaders(BASS_StreamGetTags(stream, BASS_TAG_ICY));
        QMetaObject::invokeMethod(this, [this, fields] { emit HeadersRead(fields); },
                                  Qt::QueuedConnection);
        const QList<QByteArray> meta = BASS_StreamGetTags(stream, BASS_TAG_META);
        const QByteArray text = meta.isEmpty() ? QByteArray() : meta.first();
        QMetaObject::invokeMethod(this, [this, stream, text] { OnMeta(stream, text); },
                                  Qt::QueuedConnection);
        BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, &StreamPlayer::MetaSync, this);
        BASS_ChannelPlay(stream, false);
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_state.StationPlaying = true;
                m_state.StationPaused = false;
                m_startMs = Now();
                m_listenedBeforeMs = 0;
                m_connecting = false;
                emit Connected();
            },
            Qt::QueuedConnection);
    } else {
        bool reachable = false;
        try {
            reachable = CheckConnection ? CheckConnection() : true;
        } catch (...) {
        }
        QMetaObject::invokeMethod(
            this,
            [this, reachable] {
                m_state.StationPlaying = false;
                m_connecting = false;
                emit ConnectFailed(reachable);
            },
            Qt::QueuedConnection);
    }
}

void StreamPlayer::OnStreamOpened(HSTREAM stream) { m_stream = stream; }

void StreamPlayer::OnMeta(HSTREAM stream, const QByteArray &meta) {
    // A late title of a stream already replaced is of no interest.
    if (stream != m_stream)
        return;
    if (const auto title = RadioText::TitleFromMeta(meta))
        emit TitleChanged(*title);
}

// The output layer's thread.
void StreamPlayer::MetaSync(HSYNC, DWORD channel, DWORD, void *user) {
    const QList<QByteArray> meta = BASS_StreamGetTags(channel, BASS_TAG_META);
    const QByteArray text = meta.isEmpty() ? QByteArray() : meta.first();
    QMutexLocker lock(&g_liveLock);
    auto *player = static_cast<StreamPlayer *>(user);
    if (!g_livePlayers.contains(player))
        return;
    QMetaObject::invokeMethod(player, [player, channel, text] { player->OnMeta(channel, text); },
                              Qt::QueuedConnection);
}

bool StreamPlayer::DefaultConnectionCheck() {
    QTcpSocket socket;
    socket.connectToHost(QString::fromLatin1(kCheckHost), 80);
    return socket.waitForConnected(kCheckTimeoutMs);
}

void StreamPlayer::PauseOrResume() {
    if (!m_state.StationPlaying)
        return;
    if (m_state.StationPaused) {
        BASS_ChannelPlay(m_stream, false);
        m_state.StationPaused = false;
        m_startMs = Now();
    } else {
        BASS_ChannelPause(m_stream);
        m_state.StationPaused = true;
        m_listenedBeforeMs += Now() - m_startMs;
    }
}

void StreamPlayer::Stop() {
    if (!m_state.StationPlaying)
        return;
    m_state.StationPlaying = false;
    m_state.StationPaused = false;
    BASS_ChannelStop(m_stream);
}

void StreamPlayer::RestartClock() {
    m_startMs = Now();
    m_listenedBeforeMs = 0;
}

qint64 StreamPlayer::ElapsedMs() const {
    if (m_state.StationPaused)
        return m_listenedBeforeMs;
    return m_listenedBeforeMs + (Now() - m_startMs);
}

QString StreamPlayer::FormatElapsed(qint64 ms) {
    const qint64 seconds = qMax<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
