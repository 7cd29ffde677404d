/*
 * Offers handle-based calls for playing internet streams through the shared DeviceMixer. BASS_Init
 * opens the mixer, BASS_StreamCreateURL connects a UrlStream on the calling thread and files it in
 * g_channels under a new handle, and BASS_ChannelPlay adds it to the mixer as a source. Events
 * travel the other way: the stream's callback reaches FireSyncs, which looks up the handle and
 * calls the registered procs. Since that lookup takes g_mutex, connecting and closing a stream
 * happen with the mutex released.
 */
#include "engines/output/Bass.h"

#include "engines/mixer/DeviceMixer.h"
#include "engines/output/UrlStream.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace {

struct Sync {
    HSYNC id;
    DWORD type;
    SYNCPROC proc;
    void *user;
};

// What a handle stands for. The entry lives until BASS_StreamFree or BASS_Free; stopping the
// channel leaves it in the table.
struct Channel {
    std::shared_ptr<UrlStream> stream;
    std::vector<Sync> syncs;
    // Set while the mixer holds the stream, so each AddSource is matched by one RemoveSource. A
    // paused channel keeps it set.
    bool inMixer = false;
    bool playing = false;
};

constexpr int kDefaultVolume = 100;

// Everything below is guarded by g_mutex; stream threads only take it to look up syncs.
std::mutex g_mutex;
bool g_initialised = false;
int g_volume = kDefaultVolume;
std::map<DWORD, Channel> g_channels;
// Streams whose BASS_StreamCreateURL has not returned yet; BASS_Free gives them up.
std::set<std::shared_ptr<UrlStream>> g_connecting;
// Handles and sync ids start at 1 because 0 is the failure result of the calls that return them.
DWORD g_nextHandle = 1;
HSYNC g_nextSync = 1;
// Atomic because BASS_SetConfig and BASS_GetConfig use the timeouts without taking g_mutex.
std::atomic<DWORD> g_connectTimeoutMs{15000};
std::atomic<DWORD> g_readTimeoutMs{10000};

thread_local int t_error = BASS_OK;

// The 0 returned serves as a false BOOL and equally as a null stream or sync handle.
BOOL Fail(int code) {
    t_error = code;
    return 0;
}

BOOL Ok() {
    t_error = BASS_OK;
    return 1;
}

// The output volume persists like a system's mixer setting does.
QString VolumeFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tunvira/volume");
}

// A missing file, text that is no number or a value out of range all give the default: "70" with a
// newline loads as 70, "150" as 100.
int LoadVolume() {
    QFile file(VolumeFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return kDefaultVolume;
    bool ok = false;
    const int value = file.read(16).trimmed().toInt(&ok);
    return ok && value >= 0 && value <= 100 ? value : kDefaultVolume;
}

bool SaveVolume(int volume) {
    const QString path = VolumeFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile replaces the old file only on commit, so a failed write leaves the previous volume
    // readable.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray::number(volume) + '\n');
    return file.commit();
}

// Runs on a stream's own thread.
void FireSyncs(DWORD handle, DWORD type, DWORD data) {
    // The matching syncs are copied so that their procs run without g_mutex. A proc may then call
    // back into this layer, which would deadlock on the non-recursive mutex otherwise.
    std::vector<Sync> due;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_channels.find(handle);
        if (it == g_channels.end())
            return;
        for (const Sync &s : it->second.syncs)
            if (s.type == type)
                due.push_back(s);
    }
    for (const Sync &s : due)
        s.proc(s.id, handle, data, s.user);
}

// Call without g_mutex, once the channel has left g_channels. The source leaves the mixer before
// it is closed, so the audio thread is done with it by then. After BASS_ChannelStop only Close
// runs, for a second time, so Close has to bear repeated calls.
void Release(Channel &channel) {
    if (channel.inMixer)
        DeviceMixer::Instance().RemoveSource(channel.stream);
    channel.stream->Close();
}

} // namespace

DWORD BASS_GetVersion() { return BASSVERSION; }

BOOL BASS_Init(int device, DWORD freq, DWORD flags, void *win, const void *clsid) {
    std::lock_guard lock(g_mutex);
    if (g_initialised)
        return Fail(BASS_ERROR_ALREADY);
    if (device < -1)
        return Fail(BASS_ERROR_DEVICE);
    QString error;
    if (!DeviceMixer::Instance().Open(device, freq ? int(freq) : 44100, &error))
        return Fail(BASS_ERROR_DRIVER);
    g_volume = LoadVolume();
    DeviceMixer::Instance().SetMasterGain(float(g_volume) / 100.0f);
    g_initialised = true;
    return Ok();
}

BOOL BASS_Free() {
    std::map<DWORD, Channel> channels;
    {
        std::lock_guard lock(g_mutex);
        if (!g_initialised)
            return Fail(BASS_ERROR_INIT);
        // Cleared under the same lock that empties the table: a connect that finishes later sees
        // the flag when it takes the lock and closes its stream instead of filing it.
        g_initialised = false;
        channels.swap(g_channels);
        // Their connecting threads return at once and close the streams themselves.
        for (const auto &stream : g_connecting)
            stream->Abort(BASS_ERROR_CANCELLED);
    }
    // Closed outside the lock: a stream thread may be waiting for it to fire a sync.
    for (auto &entry : channels)
        Release(entry.second);
    DeviceMixer::Instance().Close();
    return Ok();
}

int BASS_ErrorGetCode() { return t_error; }

int BASS_GetVolume() {
    std::lock_guard lock(g_mutex);
    if (!g_initialised) {
        t_error = BASS_ERROR_INIT;
        // 0 is a valid volume, so failure needs a value outside 0 to 100.
        return -1;
    }
    t_error = BASS_OK;
    return g_volume;
}

BOOL BASS_SetVolume(DWORD volume) {
    std::lock_guard lock(g_mutex);
    if (!g_initialised)
        return Fail(BASS_ERROR_INIT);
    // The parameter is unsigned, so a negative argument arrives as a huge number and is refused
    // here too.
    if (volume > 100)
        return Fail(BASS_ERROR_ILLPARAM);
    g_volume = int(volume);
    DeviceMixer::Instance().SetMasterGain(float(volume) / 100.0f);
    // The volume is in effect even when the file cannot be written; it only fails to persist.
    SaveVolume(g_volume);
    return Ok();
}

BOOL BASS_SetConfig(DWORD option, DWORD value) {
    switch (option) {
    case BASS_CONFIG_NET_TIMEOUT:
        g_connectTimeoutMs.store(value);
        return Ok();
    case BASS_CONFIG_NET_READTIMEOUT:
        g_readTimeoutMs.store(value);
        return Ok();
    default:
        return Fail(BASS_ERROR_ILLPARAM);
    }
}

DWORD BASS_GetConfig(DWORD option) {
    switch (option) {
    case BASS_CONFIG_NET_TIMEOUT:
        Ok();
        return g_connectTimeoutMs.load();
    case BASS_CONFIG_NET_READTIMEOUT:
        Ok();
        return g_readTimeoutMs.load();
    default:
        Fail(BASS_ERROR_ILLPARAM);
        // This value can also be a stored timeout; the error code tells the two apart.
        return DWORD(-1);
    }
}

// The flag is set and the stream fetched under one lock, and Attach does its two steps under the
// same one. Whichever comes first, either Attach sees the flag or Cancel gets the stream to abort.
void StreamCancel::Cancel() {
    std::shared_ptr<UrlStream> stream;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        stream = m_stream.lock();
    }
    if (stream)
        stream->Abort(BASS_ERROR_CANCELLED);
}

bool StreamCancel::Cancelled() const {
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

bool StreamCancel::Attach(const std::shared_ptr<UrlStream> &stream) {
    std::lock_guard lock(m_mutex);
    m_stream = stream;
    return !m_cancelled;
}

// A Cancel after this finds no stream and merely sets the flag, so it does not abort one that has
// been handed out.
void StreamCancel::Detach() {
    std::lock_guard lock(m_mutex);
    m_stream.reset();
}

HSTREAM BASS_StreamCreateURL(const char *url, DWORD offset, DWORD flags, DOWNLOADPROC proc, void *user,
                             const std::shared_ptr<StreamCancel> &cancel) {
    DWORD handle;
    UrlStreamOptions options;
    {
        std::lock_guard lock(g_mutex);
        if (!g_initialised)
            return Fail(BASS_ERROR_INIT);
        if (!url || !*url)
            return Fail(BASS_ERROR_ILLPARAM);
        // Taken before the connect because the event callback captures it. A failed connect uses
        // the number up.
        handle = g_nextHandle++;
        // Skips 0 when the counter wraps.
        if (g_nextHandle == 0)
            g_nextHandle = 1;
        options.sampleRate = DeviceMixer::Instance().SampleRate();
    }
    // Capped at an hour so that the value fits an int: 0xFFFFFFFF becomes 3600000 instead of -1.
    options.connectDeadlineMs = int(std::min<DWORD>(g_connectTimeoutMs.load(), 3600000));
    options.stallMs = int(std::min<DWORD>(g_readTimeoutMs.load(), 3600000));
    auto stream = std::make_shared<UrlStream>(QByteArray(url), options, [handle](UrlStream::Event event, int detail) {
        FireSyncs(handle, event == UrlStream::Event::Meta ? BASS_SYNC_META : BASS_SYNC_END, DWORD(detail));
    });
    {
        std::lock_guard lock(g_mutex);
        if (!g_initialised)
            return Fail(BASS_ERROR_INIT);
        // Tested and inserted under one lock, so BASS_Free either finds the stream here and aborts
        // it or has already cleared the flag.
        g_connecting.insert(stream);
    }
    // Undoes the registration on every return below. Its destructor takes g_mutex, so the locks
    // that follow sit in blocks of their own and are released before a return.
    struct Leave {
        const std::shared_ptr<UrlStream> &stream;
        const std::shared_ptr<StreamCancel> &cancel;
        ~Leave() {
            if (cancel)
                cancel->Detach();
            std::lock_guard lock(g_mutex);
            g_connecting.erase(stream);
        }
    } leave{stream, cancel};
    if (cancel && !cancel->Attach(stream))
        return Fail(BASS_ERROR_CANCELLED);
    // Blocks this thread (the radio's connect worker) until the stream is playable.
    if (const int error = stream->Connect())
        return Fail(error);
    // A cancel that came after the connect succeeded still wins.
    if (cancel && cancel->Cancelled()) {
        stream->Close();
        return Fail(BASS_ERROR_CANCELLED);
    }
    int error = BASS_OK;
    {
        // BASS_Free may have run during the connect, so the flag is tested again. Until the entry
        // exists, FireSyncs does not find the handle and drops the events.
        std::lock_guard lock(g_mutex);
        if (!g_initialised)
            error = BASS_ERROR_INIT;
        else
            g_channels[handle].stream = stream;
    }
    if (error) {
        // Outside the lock: the stream's threads may be waiting for it to fire a sync.
        stream->Close();
        return Fail(error);
    }
    t_error = BASS_OK;
    return handle;
}

BOOL BASS_StreamFree(HSTREAM handle) {
    Channel channel;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_channels.find(handle);
        if (it == g_channels.end())
            return Fail(BASS_ERROR_HANDLE);
        // Moved out under the lock, so of two threads freeing one handle only the first gets the
        // channel; the other gets BASS_ERROR_HANDLE.
        channel = std::move(it->second);
        g_channels.erase(it);
    }
    Release(channel);
    return Ok();
}

QList<QByteArray> BASS_StreamGetTags(HSTREAM handle, DWORD tags) {
    std::shared_ptr<UrlStream> stream;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_channels.find(handle);
        if (it == g_channels.end()) {
            t_error = BASS_ERROR_HANDLE;
            return {};
        }
        // The shared copy keeps the stream alive if another thread frees the handle while the tags
        // are read.
        stream = it->second.stream;
    }
    switch (tags) {
    case BASS_TAG_ICY:
    case BASS_TAG_HTTP: {
        // Icecast answers with an HTTP status line and still sends its icy- headers, so both
        // kinds give the lines of the final response.
        QList<QByteArray> lines = stream->HeaderLines();
        t_error = lines.isEmpty() ? BASS_ERROR_NOTAVAIL : BASS_OK;
        return lines;
    }
    case BASS_TAG_META: {
        const QByteArray text = stream->MetaText();
        if (text.isEmpty()) {
            t_error = BASS_ERROR_NOTAVAIL;
            return {};
        }
        t_error = BASS_OK;
        return {text};
    }
    default:
        t_error = BASS_ERROR_NOTAVAIL;
        return {};
    }
}

qint64 BASS_StreamGetMetaPosition(HSTREAM handle) {
    std::shared_ptr<UrlStream> stream;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_channels.find(handle);
        if (it == g_channels.end()) {
            t_error = BASS_ERROR_HANDLE;
            // The first title also answers -1, with BASS_OK as the error code.
            return -1;
        }
        stream = it->second.stream;
    }
    t_error = BASS_OK;
    return stream->MetaPosition();
}

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC proc, void *user) {
    std::lock_guard lock(g_mutex);
    auto it = g_channels.find(handle);
    if (it == g_channels.end())
        return Fail(BASS_ERROR_HANDLE);
    if (!proc || (type != BASS_SYNC_META && type != BASS_SYNC_END))
        return Fail(BASS_ERROR_ILLPARAM);
    // Syncs run in the order they were added and see only events fired after this; an earlier one
    // is not repeated.
    const HSYNC id = g_nextSync++;
    it->second.syncs.push_back({id, type, proc, user});
    t_error = BASS_OK;
    return id;
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
    std::lock_guard lock(g_mutex);
    auto it = g_channels.find(handle);
    if (it == g_channels.end())
        return Fail(BASS_ERROR_HANDLE);
    Channel &channel = it->second;
    // Reached when the channel was stopped before: its entry is still there but the stream cannot
    // be restarted.
    if (channel.stream->Closed())
        return Fail(BASS_ERROR_ENDED);
    // Set before AddSource, so the mixer's first Pull already comes after it.
    channel.stream->SetPlaying(true);
    channel.playing = true;
    if (!channel.inMixer) {
        DeviceMixer::Instance().AddSource(channel.stream);
        channel.inMixer = true;
    } else {
        DeviceMixer::Instance().Nudge(); // resumed after a pause that may have stopped the device
    }
    return Ok();
}

BOOL BASS_ChannelPause(DWORD handle) {
    std::lock_guard lock(g_mutex);
    auto it = g_channels.find(handle);
    if (it == g_channels.end())
        return Fail(BASS_ERROR_HANDLE);
    if (!it->second.playing)
        return Fail(BASS_ERROR_NOPLAY);
    // The stream stays in the mixer, so the next BASS_ChannelPlay takes the Nudge branch and does
    // not add it twice.
    it->second.stream->SetPlaying(false);
    it->second.playing = false;
    return Ok();
}

BOOL BASS_ChannelStop(DWORD handle) {
    std::shared_ptr<UrlStream> stream;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_channels.find(handle);
        if (it == g_channels.end())
            return Fail(BASS_ERROR_HANDLE);
        Channel &channel = it->second;
        channel.stream->SetPlaying(false);
        channel.playing = false;
        if (channel.inMixer) {
            // Waits for the audio thread while g_mutex is held, so nothing that runs on the audio
            // thread may take g_mutex.
            DeviceMixer::Instance().RemoveSource(channel.stream);
            channel.inMixer = false;
        }
        stream = channel.stream;
    }
    // Outside the lock: a sync running on the stream's thread may be waiting for it.
    stream->Close();
    return Ok();
}

double BASS_ChannelGetPosition(DWORD handle) {
    std::lock_guard lock(g_mutex);
    auto it = g_channels.find(handle);
    if (it == g_channels.end()) {
        t_error = BASS_ERROR_HANDLE;
        return -1;
    }
    t_error = BASS_OK;
    return it->second.stream->SecondsPlayed();
}
