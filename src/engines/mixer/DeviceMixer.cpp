#include "engines/mixer/DeviceMixer.h"

#include "core/Descriptors.h"

#include <portaudio.h>

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Frames mixed per step; PortAudio buffers larger than this are mixed in several steps.
constexpr int kMixFrames = 4096;
// The null device consumes 10 ms per step, like a sound card's period.
constexpr int kNullPeriodMs = 10;
// Idle time before the device stops: covers a track change or a station switch.
constexpr int kDefaultIdleGraceMs = 3000;

qint64 NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the audio thread reads: never changed once published, so it is read without a lock.
struct Routing {
    std::vector<std::shared_ptr<MixerSource>> sources;
    std::vector<std::pair<int, DeviceMixer::Tap>> taps;
};

} // namespace

struct DeviceMixer::Impl {
    // Control side: every non-audio call holds this while it changes state.
    std::mutex control;
    PaStream *stream = nullptr;
    PaStreamParameters outParams{};
    bool paInitialised = false;
    bool open = false;
    bool nullDevice = false;
    bool running = false; // the device runs: a started stream or the null clock
    qint64 starts = 0;
    int idleGraceMs = kDefaultIdleGraceMs;
    // Stops the device once idle; lives from the first Open to the mixer's end and sleeps
    // without a timeout while the device is stopped.
    std::thread idleThread;
    std::condition_variable idleWake; // waited on with `control`
    bool idleQuit = false;
    int device = -2;
    int sampleRate = 44100;
    int nextTapId = 1;
    std::shared_ptr<const Routing> routingOwner = std::make_shared<Routing>();

    // Audio side.
    std::atomic<const Routing *> routing{routingOwner.get()};
    // Odd while the audio thread is inside a mix step; bumped on entry and exit. A writer that
    // replaced the routing waits until any step that may have seen the old one has ended.
    std::atomic<quint64> mixSeq{0};
    std::atomic<float> masterGain{1.0f};
    std::atomic<double> nullSpeed{1.0};
    std::atomic<qint64> framesPlayed{0};
    std::atomic<qint64> blockPosition{0}; // written by the audio thread only
    // Steady-clock milliseconds when a source last delivered audio or a caller announced some.
    std::atomic<qint64> lastActiveMs{0};
    float scratch[kMixFrames * kChannels] = {};
    float accum[kMixFrames * kChannels] = {};

    // Null device thread.
    std::thread nullThread;
    std::atomic<bool> nullRun{false};
    std::mutex nullWakeMutex;
    std::condition_variable nullWake;

    // Mixes up to `frames` frames into `out`. When `fill` is false (the null device running
    // as fast as the sources deliver) only what the sources had ready is produced. Returns the
    // frames produced. Audio thread only.
    int Mix(float *out, int frames, bool fill) {
        mixSeq.fetch_add(1);
        const Routing *r = routing.load();
        const float gain = masterGain.load(std::memory_order_relaxed);
        const qint64 start = framesPlayed.load(std::memory_order_relaxed);
        int produced = 0;
        bool delivered = false;
        while (produced < frames) {
            const int step = std::min(frames - produced, kMixFrames);
            blockPosition.store(start + produced, std::memory_order_relaxed);
            std::fill(accum, accum + step * kChannels, 0.0f);
            int got = 0;
            for (const auto &source : r->sources) {
                const int n = std::clamp(source->Pull(scratch, step), 0, step);
                for (int i = 0; i < n * kChannels; ++i)
                    accum[i] += scratch[i];
                got = std::max(got, n);
            }
            delivered = delivered || got > 0;
            const int len = fill ? step : got;
            float *dst = out + produced * kChannels;
            for (int i = 0; i < len * kChannels; ++i)
                dst[i] = std::clamp(accum[i] * gain, -1.0f, 1.0f);
            if (len > 0)
                for (const auto &tap : r->taps)
                    tap.second(dst, len);
            produced += len;
            if (len < step)
                break;
        }
        framesPlayed.fetch_add(produced, std::memory_order_relaxed);
        if (delivered)
            lastActiveMs.store(NowMs(), std::memory_order_relaxed);
        mixSeq.fetch_add(1);
        return produced;
    }

    // Publishes a new routing and returns once the audio thread can no longer see the old
    // one, so the caller may destroy what only the old routing referenced. Caller holds
    // `control`.
    void Publish(std::shared_ptr<const Routing> next) {
        std::shared_ptr<const Routing> old = std::move(routingOwner);
        routingOwner = std::move(next);
        // Sequentially consistent on both sides: either the mix step sees the new routing or
        // this sees its odd count and waits it out.
        routing.store(routingOwner.get());
        const quint64 seq = mixSeq.load();
        if (seq & 1) {
            while (mixSeq.load() == seq)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        old.reset();
        WakeNull();
    }

    void WakeNull() {
        std::lock_guard lock(nullWakeMutex);
        nullWake.notify_all();
    }

    void NullLoop() {
        const int period = std::max(1, sampleRate * kNullPeriodMs / 1000);
        std::vector<float> out(size_t(period) * kChannels);
        auto next = std::chrono::steady_clock::now();
        while (nullRun.load(std::memory_order_acquire)) {
            const double speed = nullSpeed.load(std::memory_order_relaxed);
            if (speed <= 0) {
                if (Mix(out.data(), period, false) == 0) {
                    // Nothing ready: wait for a new source or a nudge instead of spinning.
                    std::unique_lock lock(nullWakeMutex);
                    nullWake.wait_for(lock, std::chrono::milliseconds(1));
                }
                next = std::chrono::steady_clock::now();
                continue;
            }
            Mix(out.data(), period, true);
            next += std::chrono::microseconds(qint64(kNullPeriodMs * 1000 / speed));
            const auto now = std::chrono::steady_clock::now();
            if (next < now - std::chrono::milliseconds(200))
                next = now; // fell far behind (machine suspended): do not race to catch up
            std::unique_lock lock(nullWakeMutex);
            nullWake.wait_until(lock, next, [this] { return !nullRun.load(); });
        }
    }

    static int PaCallback(const void *, void *output, unsigned long frames,
                          const PaStreamCallbackTimeInfo *, PaStreamCallbackFlags, void *user) {
        auto *self = static_cast<Impl *>(user);
        self->Mix(static_cast<float *>(output), int(frames), true);
        return paContinue;
    }

    // Caller holds `control` for all of the device's life cycle below.
    void StartDevice() {
        if (running)
            return;
        lastActiveMs.store(NowMs());
        running = true;
        ++starts;
        idleWake.notify_all();
        if (!nullDevice) {
            PaError err = Pa_OpenStream(&stream, nullptr, &outParams, sampleRate, paFramesPerBufferUnspecified,
                                        paNoFlag, &Impl::PaCallback, this);
            if (err == paNoError)
                err = Pa_StartStream(stream);
            // The sound server's client library opens its pipes and sockets without
            // close-on-exec; a program started while this plays must not hold the device.
            Descriptors::MarkAllCloseOnExec();
            if (err == paNoError)
                return;
            if (stream)
                Pa_CloseStream(stream);
            stream = nullptr;
            // The device went away or is taken since Open: the clock keeps players and
            // recordings going silently rather than leave them waiting for a device.
            qWarning("Audio device unavailable, playing on the null device: %s", Pa_GetErrorText(err));
        }
        nullRun.store(true);
        nullThread = std::thread([this] { NullLoop(); });
    }

    void StopDevice() {
        if (nullThread.joinable()) {
            nullRun.store(false);
            WakeNull();
            nullThread.join();
        }
        if (stream) {
            Pa_StopStream(stream);
            Pa_CloseStream(stream);
            stream = nullptr;
        }
        running = false;
    }

    // Something may have audio now: the device runs, and stays for the grace from now on.
    void Demand() {
        lastActiveMs.store(NowMs());
        if (open)
            StartDevice();
    }

    void IdleLoop() {
        std::unique_lock lock(control);
        while (!idleQuit) {
            if (!running) {
                idleWake.wait(lock);
                continue;
            }
            const qint64 idleFor = NowMs() - lastActiveMs.load();
            if (routingOwner->taps.empty() && idleFor >= idleGraceMs) {
                StopDevice();
                continue;
            }
            // A tap records: look again after a whole grace.
            const qint64 wait = routingOwner->taps.empty() ? idleGraceMs - idleFor : idleGraceMs;
            idleWake.wait_for(lock, std::chrono::milliseconds(std::max<qint64>(wait, 10)));
        }
    }

    void CloseLocked() {
        StopDevice();
        if (paInitialised) {
            Pa_Terminate();
            paInitialised = false;
        }
        open = false;
        nullDevice = false;
        device = -2;
    }

    // The device is chosen: it starts at once when something may be waiting to play or record.
    void Opened() {
        open = true;
        if (!idleThread.joinable())
            idleThread = std::thread([this] { IdleLoop(); });
        if (!routingOwner->sources.empty() || !routingOwner->taps.empty())
            Demand();
    }
};

DeviceMixer &DeviceMixer::Instance() {
    static DeviceMixer mixer;
    return mixer;
}

DeviceMixer::DeviceMixer() : d(std::make_unique<Impl>()) {}

DeviceMixer::~DeviceMixer() {
    {
        std::lock_guard lock(d->control);
        d->idleQuit = true;
        d->idleWake.notify_all();
    }
    if (d->idleThread.joinable())
        d->idleThread.join();
    Close();
}

bool DeviceMixer::Open(int device, int sampleRate, QString *error) {
    std::lock_guard lock(d->control);
    if (sampleRate <= 0)
        sampleRate = 44100;
    if (d->open && d->device == device && d->sampleRate == sampleRate)
        return true;
    d->CloseLocked();
    d->sampleRate = sampleRate;
    d->framesPlayed.store(0);
    d->device = device;

    if (qgetenv("TUNVIRA_AUDIO_DEVICE") == "null") {
        d->nullDevice = true;
        d->Opened();
        return true;
    }
    PaError err = Pa_Initialize();
    Descriptors::MarkAllCloseOnExec();
    if (err != paNoError) {
        // No audio system at all: the machine still runs on the clock.
        d->nullDevice = true;
        d->Opened();
        return true;
    }
    d->paInitialised = true;
    PaDeviceIndex index = device;
    if (device < 0) {
        index = Pa_GetDefaultOutputDevice();
        if (index == paNoDevice) {
            Pa_Terminate();
            d->paInitialised = false;
            d->nullDevice = true;
            d->Opened();
            return true;
        }
    }
    const PaDeviceInfo *info = index < Pa_GetDeviceCount() ? Pa_GetDeviceInfo(index) : nullptr;
    if (!info || info->maxOutputChannels < kChannels) {
        if (error)
            *error = QStringLiteral("Audio device %1 does not exist or has no stereo output").arg(device);
        d->CloseLocked();
        return false;
    }
    PaStreamParameters out{};
    out.device = index;
    out.channelCount = kChannels;
    out.sampleFormat = paFloat32;
    out.suggestedLatency = info->defaultHighOutputLatency;
    // Checked now so that a device that cannot play is reported here; it is opened when used.
    err = Pa_IsFormatSupported(nullptr, &out, sampleRate);
    if (err != paFormatIsSupported) {
        if (error)
            *error = QStringLiteral("Cannot open audio device \"%1\": %2")
                         .arg(QString::fromLocal8Bit(info->name), QString::fromLocal8Bit(Pa_GetErrorText(err)));
        d->CloseLocked();
        return false;
    }
    d->outParams = out;
    d->device = device;
    d->Opened();
    return true;
}

void DeviceMixer::Close() {
    std::lock_guard lock(d->control);
    d->CloseLocked();
}

bool DeviceMixer::IsOpen() const {
    std::lock_guard lock(d->control);
    return d->open;
}

bool DeviceMixer::DeviceRunning() const {
    std::lock_guard lock(d->control);
    return d->running;
}

qint64 DeviceMixer::DeviceStarts() const {
    std::lock_guard lock(d->control);
    return d->starts;
}

void DeviceMixer::SetIdleGrace(int ms) {
    std::lock_guard lock(d->control);
    d->idleGraceMs = std::max(ms, 0);
    d->idleWake.notify_all();
}

bool DeviceMixer::IsNullDevice() const {
    std::lock_guard lock(d->control);
    return d->open && d->nullDevice;
}

int DeviceMixer::SampleRate() const {
    std::lock_guard lock(d->control);
    return d->sampleRate;
}

void DeviceMixer::AddSource(const std::shared_ptr<MixerSource> &source) {
    if (!source)
        return;
    std::lock_guard lock(d->control);
    auto next = std::make_shared<Routing>(*d->routingOwner);
    if (std::find(next->sources.begin(), next->sources.end(), source) != next->sources.end())
        return;
    next->sources.push_back(source);
    d->Publish(std::move(next));
    d->Demand();
}

void DeviceMixer::RemoveSource(const std::shared_ptr<MixerSource> &source) {
    std::lock_guard lock(d->control);
    auto next = std::make_shared<Routing>(*d->routingOwner);
    auto it = std::find(next->sources.begin(), next->sources.end(), source);
    if (it == next->sources.end())
        return;
    next->sources.erase(it);
    d->Publish(std::move(next));
}

void DeviceMixer::SetMasterGain(float gain) { d->masterGain.store(std::clamp(gain, 0.0f, 1.0f)); }

float DeviceMixer::MasterGain() const { return d->masterGain.load(); }

int DeviceMixer::AddTap(Tap tap) {
    std::lock_guard lock(d->control);
    auto next = std::make_shared<Routing>(*d->routingOwner);
    const int id = d->nextTapId++;
    next->taps.emplace_back(id, std::move(tap));
    d->Publish(std::move(next));
    d->Demand();
    return id;
}

void DeviceMixer::RemoveTap(int id) {
    std::lock_guard lock(d->control);
    auto next = std::make_shared<Routing>(*d->routingOwner);
    auto it = std::find_if(next->taps.begin(), next->taps.end(), [id](const auto &t) { return t.first == id; });
    if (it == next->taps.end())
        return;
    next->taps.erase(it);
    d->Publish(std::move(next));
    // The grace counts from the end of the recording.
    d->lastActiveMs.store(NowMs());
}

void DeviceMixer::SetNullSpeed(double factor) {
    d->nullSpeed.store(std::max(0.0, factor));
    d->WakeNull();
}

qint64 DeviceMixer::FramesPlayed() const { return d->framesPlayed.load(std::memory_order_relaxed); }

qint64 DeviceMixer::BlockPosition() const { return d->blockPosition.load(std::memory_order_relaxed); }

void DeviceMixer::Nudge() {
    {
        std::lock_guard lock(d->control);
        d->Demand();
    }
    d->WakeNull();
}
