#include "radio/StreamPlayer.h"

#include "core/AppState.h"
#include "engines/output/UrlFetch.h"
#include "engines/platform/ConnectionCheck.h"
#include "radio/Playlist.h"

#include <QDateTime>
#include <QMutex>
#include <QSet>
#include <QUrl>
#include <mutex>

namespace {

constexpr DWORD kStreamStatus = 0x800000;
constexpr qsizetype kMaxPlaylistBytes = 64 * 1024;
constexpr int kPlaylistTimeoutMs = 10000;
// A playlist of dead entries must not keep the worker busy for minutes.
constexpr int kMaxPlaylistTries = 5;

void DownloadNothing(const void *, DWORD, void *) {}

// Players a stream callback may still reach. The callbacks run on the output layer's thread,
// so they look their player up here under the lock that the destructor also takes.
QMutex g_liveLock;
QSet<StreamPlayer *> g_livePlayers;

// The give-up flag of the connect a worker thread runs, for the default connection check.
thread_local const std::atomic<bool> *t_cancelled = nullptr;

} // namespace

// One connect. The worker and the user-interface thread share it; `owner` is cleared (under
// the mutex) when the connect is given up, after which the worker posts nothing.
struct StreamPlayer::Job {
    QString address;
    HSTREAM previous = 0;
    std::shared_ptr<StreamCancel> cancel = std::make_shared<StreamCancel>();
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    StreamPlayer *owner = nullptr;
    HSTREAM opened = 0; // the stream the worker opened, until the connect's end takes it
};

StreamPlayer::StreamPlayer(AppState &state, QObject *parent)
    : QObject(parent), m_state(state) {
    qRegisterMetaType<StreamPlayer::EndReason>();
    Now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    CheckConnection = [] {
        const std::atomic<bool> *cancelled = t_cancelled;
        return ConnectionCheck::IsOnline(QString::fromLatin1(ConnectionCheck::kDefaultHost),
                                         ConnectionCheck::kDefaultPort,
                                         ConnectionCheck::kDefaultTimeoutMs,
                                         [cancelled] { return cancelled && cancelled->load(); });
    };
    QMutexLocker lock(&g_liveLock);
    g_livePlayers.insert(this);
}

StreamPlayer::~StreamPlayer() {
    {
        QMutexLocker lock(&g_liveLock);
        g_livePlayers.remove(this);
    }
    CancelConnect();
    // Given-up workers return within milliseconds; results they posted are dropped with this
    // object's posted events.
    for (QThread *worker : m_workers) {
        worker->wait();
        delete worker;
    }
}

void StreamPlayer::ReapWorkers() {
    std::erase_if(m_workers, [](QThread *worker) {
        if (!worker->isFinished())
            return false;
        worker->wait();
        delete worker;
        return true;
    });
}

void StreamPlayer::Connect(const QString &address) {
    CancelConnect();
    ReapWorkers();
    auto job = std::make_shared<Job>();
    job->address = address;
    job->owner = this;
    // The worker frees it; nothing here may touch that handle again.
    job->previous = m_stream;
    m_stream = 0;
    m_live = false;
    m_pendingEnd = -1;
    m_job = job;
    QThread *worker = QThread::create([this, job] { RunWorker(job); });
    m_workers.push_back(worker);
    worker->start();
}

void StreamPlayer::CancelConnect() {
    if (!m_job)
        return;
    const std::shared_ptr<Job> job = std::move(m_job);
    HSTREAM opened;
    {
        std::lock_guard lock(job->mutex);
        job->owner = nullptr;
        opened = job->opened;
        job->opened = 0;
    }
    job->cancelled = true;
    job->cancel->Cancel();
    // The stream that was playing before this connect is gone too; its worker frees it.
    BASS_ChannelStop(job->previous);
    if (opened)
        BASS_StreamFree(opened);
    m_pendingEnd = -1;
}

void StreamPlayer::Post(const std::shared_ptr<Job> &job, std::function<void()> step) {
    std::lock_guard lock(job->mutex);
    if (!job->owner)
        return;
    StreamPlayer *self = job->owner;
    QMetaObject::invokeMethod(
        self,
        [self, job, step = std::move(step)] {
            // A step of a connect given up since it was posted.
            if (self->m_job == job)
                step();
        },
        Qt::QueuedConnection);
}

// Worker thread: the first playable of the address (or of the playlist it names).
HSTREAM StreamPlayer::OpenAddress(const std::shared_ptr<Job> &job) {
    const auto cancelled = [job] { return job->cancelled.load(); };
    auto open = [&](const QString &address) {
        const QByteArray url = address.toUtf8();
        const HSTREAM stream = BASS_StreamCreateURL(url.constData(), 0, kStreamStatus,
                                                    &DownloadNothing, nullptr, job->cancel);
        // The output released at exit gives up every connect: nothing is left to report.
        if (!stream && BASS_ErrorGetCode() == BASS_ERROR_CANCELLED)
            job->cancelled = true;
        return stream;
    };
    auto playlist = [&]() -> QStringList {
        QByteArray body;
        if (!FetchDocument(job->address.toUtf8(), kMaxPlaylistBytes, kPlaylistTimeoutMs, cancelled,
                           &body))
            return {};
        return Playlist::Parse(body, QUrl(job->address));
    };
    auto openFirst = [&](const QStringList &entries) -> HSTREAM {
        for (const QString &entry : entries.mid(0, kMaxPlaylistTries)) {
            if (cancelled())
                return 0;
            if (const HSTREAM stream = open(entry))
                return stream;
        }
        return 0;
    };

    if (Playlist::IsPlaylistAddress(job->address))
        return openFirst(playlist());
    if (const HSTREAM stream = open(job->address))
        return stream;
    // A playlist under a name that does not say so: its body is not audio.
    const int error = BASS_ErrorGetCode();
    if (error == BASS_ERROR_FILEFORM && !cancelled())
        return openFirst(playlist());
    return 0;
}

// Worker thread: calls only the output layer, the playlist fetch and the connection check.
void StreamPlayer::RunWorker(const std::shared_ptr<Job> &job) {
    BASS_StreamFree(job->previous);
    Post(job, [this] { emit ConnectStarted(); });

    const HSTREAM stream = OpenAddress(job);
    if (stream) {
        bool mine;
        {
            std::lock_guard lock(job->mutex);
            mine = job->owner != nullptr;
            if (mine)
                job->opened = stream; // from here a cancel frees it
        }
        if (!mine) {
            // Given up while the stream was being opened: nobody else will free it.
            BASS_StreamFree(stream);
            return;
        }
        const RadioText::IcyFields fields =
            RadioText::ParseIcyHeaders(BASS_StreamGetTags(stream, BASS_TAG_ICY));
        Post(job, [this, fields] { emit HeadersRead(fields); });
        const QByteArray text = BASS_StreamGetTags(stream, BASS_TAG_META).value(0);
        const qint64 heardAt = BASS_StreamGetMetaPosition(stream);
        Post(job, [this, text, heardAt] {
            if (const auto title = RadioText::TitleFromMeta(text))
                emit TitleChanged(*title, heardAt);
        });
        BASS_ChannelSetSync(stream, BASS_SYNC_META, 0, &StreamPlayer::MetaSync, this);
        BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, &StreamPlayer::EndSync, this);
        BASS_ChannelPlay(stream, false);
        Post(job, [this, job] {
            {
                std::lock_guard lock(job->mutex);
                m_stream = job->opened;
                job->opened = 0;
            }
            m_job.reset();
            m_live = true;
            m_state.StationPlaying = true;
            m_state.StationPaused = false;
            m_startMs = Now();
            m_listenedBeforeMs = 0;
            emit Connected();
            if (m_pendingEnd >= 0)
                OnEnd(m_stream, DWORD(m_pendingEnd));
        });
        return;
    }
    if (job->cancelled)
        return;
    const int error = BASS_ErrorGetCode();
    bool reachable = false;
    try {
        t_cancelled = &job->cancelled;
        reachable = CheckConnection ? CheckConnection() : true;
    } catch (...) {
    }
    Post(job, [this, reachable, error] {
        m_job.reset();
        m_state.StationPlaying = false;
        emit ConnectFailed(reachable, error);
    });
}

bool StreamPlayer::Live(HSTREAM stream) const {
    if (!stream)
        return false;
    if (m_live && stream == m_stream)
        return true;
    if (!m_job)
        return false;
    std::lock_guard lock(m_job->mutex);
    return m_job->opened == stream;
}

void StreamPlayer::OnMeta(HSTREAM stream, const QByteArray &meta, qint64 heardAt) {
    // A late title of a stream stopped or replaced is of no interest.
    if (!Live(stream))
        return;
    if (const auto title = RadioText::TitleFromMeta(meta))
        emit TitleChanged(*title, heardAt);
}

void StreamPlayer::OnEnd(HSTREAM stream, DWORD data) {
    if (!Live(stream))
        return;
    if (m_job) { // the connect's last step has not been carried out yet
        m_pendingEnd = int(data);
        return;
    }
    m_pendingEnd = -1;
    if (m_state.StationPlaying)
        emit StreamEnded(data == DWORD(BASS_ERROR_TIMEOUT) ? EndReason::Stalled : EndReason::Closed);
}

// The output layer's thread.
void StreamPlayer::MetaSync(HSYNC, DWORD channel, DWORD, void *user) {
    const QByteArray text = BASS_StreamGetTags(channel, BASS_TAG_META).value(0);
    const qint64 heardAt = BASS_StreamGetMetaPosition(channel);
    QMutexLocker lock(&g_liveLock);
    auto *player = static_cast<StreamPlayer *>(user);
    if (!g_livePlayers.contains(player))
        return;
    QMetaObject::invokeMethod(player, [player, channel, text, heardAt] { player->OnMeta(channel, text, heardAt); },
                              Qt::QueuedConnection);
}

// The output layer's thread.
void StreamPlayer::EndSync(HSYNC, DWORD channel, DWORD data, void *user) {
    QMutexLocker lock(&g_liveLock);
    auto *player = static_cast<StreamPlayer *>(user);
    if (!g_livePlayers.contains(player))
        return;
    QMetaObject::invokeMethod(player, [player, channel, data] { player->OnEnd(channel, data); },
                              Qt::QueuedConnection);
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
    CancelConnect();
    m_live = false;
    m_pendingEnd = -1;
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
