/*
 * Records 16-bit PCM from a PortAudio input stream or from the device mixer's output and hands it
 * out in blocks. Start resets the counters and lets OpenCapture choose the source; at each poll
 * Drain moves the ring's contents into pending, measuring peaks and counting frames, and CutBlocks
 * stores each block in last and raises OnEndArrayRecord, from which the receiver calls GetData.
 * Stop ends the capture first and then drains and cuts what is left. Set the format before Start:
 * Drain and the PortAudio callback use the current channel count, while an open stream keeps the
 * one it was opened with.
 */
#include "engines/suite/AudioRecord2.h"

#include "engines/mixer/DeviceMixer.h"
#include "engines/mixer/PcmConvert.h"
#include "engines/mixer/SpscQueue.h"

#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <QRegularExpression>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

// Device and line model:
// - Devices are the system's capture devices as PortAudio lists them, index 0 up to and
//   including GetDeviceCount(). Where there is none (or TUNVIRA_AUDIO_DEVICE=null) the one
//   device is "Null device": it has no system lines, so it records the playback line.
// - Lines are the ALSA mixer's capture elements of the device's card, in the mixer's order,
//   numbered from 1, followed by the line "Tunvira playback": the device mixer's output, taken
//   after the master gain. Selecting a system line switches its capture switch on; the
//   playback line is recorded when it was selected last or when no system line is switched on.
// - The playback line's volume is a gain applied before conversion; 66535 is unity, so at full
//   volume the recording carries exactly the samples that were played.
//
// Capture runs on the audio thread (PortAudio's or the mixer's) into a lock-free ring; a timer
// on the owning thread cuts the ring's contents into blocks and raises the signals.

namespace {

// Each poll wakes the program; the ring holds seconds, so a few polls a block are enough.
constexpr int kPollMs = 50;
// With polls of 50 ms, OnTimer is raised at every second poll.
constexpr int kTimerMs = 100;
constexpr int kMaxVolume = 66535;
// The size counts samples, not frames: 2097152 samples are 1048576 stereo frames, and a mono
// device recording lasts twice as long.
constexpr std::size_t kRingSamples = std::size_t(1) << 21; // about 23 s of stereo at 44.1 kHz
const QString kPlaybackLine = QStringLiteral("Tunvira playback");
const QString kNullDevice = QStringLiteral("Null device");

// Callers see these numbers through GetErrorCode, so existing values have to keep their meaning.
enum ErrorCode {
    kNoError = 0,
    kBadFormat = 1,
    kNoSuchDevice = 2,
    kDeviceFailed = 3,
    kMixerFailed = 4,
};

// Read once per object, from Enumerate in the constructor; changing the variable later does not
// affect an existing recorder.
bool NullRequested() { return qgetenv("TUNVIRA_AUDIO_DEVICE") == "null"; }

// ALSA identifies a simple element by name and index together, since several may share a name. The
// pair is kept instead of an element pointer because the mixer is closed after each operation.
struct SystemLine {
    QString name;
    unsigned index = 0;
};

// Opens the card's simple mixer for one operation; nullptr when the card has none.
class AlsaMixer {
public:
    // Any failure ends with a null handle, which CaptureLines and Find answer with an empty list
    // or nullptr, so callers need no separate check for an opened mixer.
    explicit AlsaMixer(const QByteArray &card) {
        if (card.isEmpty() || snd_mixer_open(&m_handle, 0) < 0) {
            m_handle = nullptr;
            return;
        }
        if (snd_mixer_attach(m_handle, card.constData()) < 0 || snd_mixer_selem_register(m_handle, nullptr, nullptr) < 0 ||
            snd_mixer_load(m_handle) < 0) {
            snd_mixer_close(m_handle);
            m_handle = nullptr;
        }
    }
    ~AlsaMixer() {
        if (m_handle)
            snd_mixer_close(m_handle);
    }
    // A copy would close the same handle a second time.
    AlsaMixer(const AlsaMixer &) = delete;
    AlsaMixer &operator=(const AlsaMixer &) = delete;

    std::vector<SystemLine> CaptureLines() const {
        std::vector<SystemLine> lines;
        if (!m_handle)
            return lines;
        for (snd_mixer_elem_t *e = snd_mixer_first_elem(m_handle); e; e = snd_mixer_elem_next(e)) {
            if (!snd_mixer_selem_is_active(e))
                continue;
            // An element qualifies with either control, so code that uses a line still has to test
            // for the volume or the switch it needs.
            if (!snd_mixer_selem_has_capture_volume(e) && !snd_mixer_selem_has_capture_switch(e))
                continue;
            lines.push_back({QString::fromLocal8Bit(snd_mixer_selem_get_name(e)), snd_mixer_selem_get_index(e)});
        }
        return lines;
    }

    // The returned element belongs to this mixer's handle, so the AlsaMixer must stay alive while
    // it is used. The result is nullptr when the element no longer exists.
    snd_mixer_elem_t *Find(const SystemLine &line) const {
        if (!m_handle)
            return nullptr;
        snd_mixer_selem_id_t *id = nullptr;
        // The id lives on this function's stack and is gone on return; it serves only as the
        // search key.
        snd_mixer_selem_id_alloca(&id);
        // Must be the reverse of the fromLocal8Bit in CaptureLines, or names with non-ASCII
        // characters would not be found again.
        const QByteArray name = line.name.toLocal8Bit();
        snd_mixer_selem_id_set_name(id, name.constData());
        snd_mixer_selem_id_set_index(id, line.index);
        return snd_mixer_find_selem(m_handle, id);
    }

private:
    snd_mixer_t *m_handle = nullptr;
};

// The position in the device list differs from paIndex because devices without inputs are skipped:
// if PortAudio's device 0 only plays and device 1 records, list entry 0 has paIndex 1.
struct CaptureDevice {
    QString name;
    int paIndex = -1; // -1: the null device
    QByteArray card; // ALSA mixer name ("hw:0", "default"), empty when it has none
};

// A name ending in "(hw:1,0)" gives "hw:1", the card without its subdevice; a name without such a
// part, like "pulse", gives "default".
QByteArray CardOf(const QString &paName) {
    static const QRegularExpression hw(QStringLiteral("\\(hw:(\\d+)"));
    const auto m = hw.match(paName);
    if (m.hasMatch())
        return "hw:" + m.captured(1).toLatin1();
    return "default";
}

} // namespace

// Everything here belongs to the owning thread except the rings, overruns and tapStart, which the
// capture side shares. The PortAudio callback also reads channels.
struct AudioRecord2::Impl {
    AudioRecord2 *q = nullptr;
    bool paInitialised = false;
    std::vector<CaptureDevice> devices;
    int device = 0;
    std::vector<SystemLine> lines;
    int line = 1;
    bool playbackChosen = false; // the playback line was selected last
    int playbackVolume = kMaxVolume;

    int rate = 44100;
    int channels = 2;
    int blockFrames = 8820;
    int errorCode = kNoError;

    // Capture state.
    bool running = false;
    enum class Source { Playback, Device } source = Source::Playback;
    PaStream *stream = nullptr;
    int tapId = 0;
    // Shared ownership lets the tap's lambda hold its own reference, so the ring it writes to
    // lives as long as the lambda, even after a later Start has put a new ring here.
    std::shared_ptr<SpscRing<float>> floatRing;
    std::shared_ptr<SpscRing<qint16>> pcmRing;
    std::shared_ptr<std::atomic<qint64>> overruns;
    // The mixer frame of the first frame the playback tap received; -1 before it.
    std::shared_ptr<std::atomic<qint64>> tapStart;
    int mixerRate = DeviceMixer::kDefaultRate;
    MixerToPcm converter;
    float gain = 1.0f;
    std::vector<float> floatScratch;
    std::vector<qint16> pcmScratch;
    QByteArray pending; // recorded, not yet cut into a block
    AudioBlock last;
    qint64 recorded = 0; // frames since Start
    int blockNumber = 0;
    int peakLeft = 0, peakRight = 0;
    int sinceTimer = 0;
    QTimer poll;

    // Null when SetDevice was given an index outside the list, so every caller has to test the
    // result.
    const CaptureDevice *Device() const {
        return device >= 0 && device < int(devices.size()) ? &devices[size_t(device)] : nullptr;
    }
    int LineCount() const { return int(lines.size()) + 1; }
    bool IsPlaybackLine(int n) const { return n == LineCount(); }
    const SystemLine *System(int n) const { return n >= 1 && n <= int(lines.size()) ? &lines[size_t(n - 1)] : nullptr; }

    // The switch is read afresh from ALSA each time, so changes made by other programs are
    // noticed. The front left channel stands for the whole element, and an element without a
    // switch counts as not selected.
    bool SystemLineSelected(const SystemLine &l) const {
        const CaptureDevice *dev = Device();
        if (!dev)
            return false;
        AlsaMixer mixer(dev->card);
        snd_mixer_elem_t *e = mixer.Find(l);
        if (!e || !snd_mixer_selem_has_capture_switch(e))
            return false;
        int on = 0;
        snd_mixer_selem_get_capture_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on);
        return on != 0;
    }

    // With no system lines at all, none_of over the empty list is true, which is how the null
    // device comes to record the playback line.
    bool PlaybackSelected() const {
        if (playbackChosen)
            return true;
        return std::none_of(lines.begin(), lines.end(), [this](const SystemLine &l) { return SystemLineSelected(l); });
    }

    void LoadLines() {
        lines.clear();
        if (const CaptureDevice *dev = Device())
            lines = AlsaMixer(dev->card).CaptureLines();
        line = std::clamp(line, 1, LineCount());
    }

    void Enumerate() {
        // When the null device is requested, PortAudio is not initialised at all, and
        // paInitialised stays false so that the destructor does not call Pa_Terminate.
        if (!NullRequested() && Pa_Initialize() == paNoError) {
            paInitialised = true;
            const PaDeviceIndex defaultInput = Pa_GetDefaultInputDevice();
            for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
                const PaDeviceInfo *info = Pa_GetDeviceInfo(i);
                if (!info || info->maxInputChannels < 1)
                    continue;
                const QString name = QString::fromLocal8Bit(info->name);
                // Has to run before the push_back, while the list's size is still the position
                // this device is about to get.
                if (i == defaultInput)
                    device = int(devices.size());
                devices.push_back({name, i, CardOf(name)});
            }
        }
        // The list is therefore never empty after construction, and index 0 is usable.
        if (devices.empty())
            devices.push_back({kNullDevice, -1, QByteArray()});
    }

    // Runs on PortAudio's audio thread, so it only copies into the ring: no locks, allocations or
    // signals.
    static int PaCallback(const void *input, void *, unsigned long frames, const PaStreamCallbackTimeInfo *,
                          PaStreamCallbackFlags, void *user) {
        auto *self = static_cast<Impl *>(user);
        if (input) {
            const std::size_t n = std::size_t(frames) * std::size_t(self->channels);
            // Samples that do not fit are dropped. The counter goes up once per short write, not
            // once per lost sample.
            if (self->pcmRing->Write(static_cast<const qint16 *>(input), n) < n)
                self->overruns->fetch_add(1, std::memory_order_relaxed);
        }
        return paContinue;
    }

    // Returns an ErrorCode and may leave a partly opened state behind on failure; Start calls
    // CloseCapture in that case.
    int OpenCapture() {
        if (rate < 1000 || rate > 768000 || channels < 1 || channels > 32 || blockFrames < 1)
            return kBadFormat;
        const CaptureDevice *dev = Device();
        if (!dev)
            return kNoSuchDevice;
        overruns = std::make_shared<std::atomic<qint64>>(0);
        if (PlaybackSelected() || dev->paIndex < 0) {
            DeviceMixer &mixer = DeviceMixer::Instance();
            QString error;
            // The mixer is opened on demand and stays open afterwards, since CloseCapture removes
            // only the tap.
            if (!mixer.IsOpen() && !mixer.Open(-1, DeviceMixer::kDefaultRate, &error))
                return kMixerFailed;
            try {
                // Exceptions become an error code because Start reports failures through
                // GetErrorCode.
                converter.Configure(mixer.SampleRate(), rate, channels);
            } catch (...) {
                return kBadFormat;
            }
            // Full volume gives exactly 1.0, for which Drain skips the multiplication.
            gain = float(playbackVolume) / kMaxVolume;
            mixerRate = mixer.SampleRate();
            floatRing = std::make_shared<SpscRing<float>>(kRingSamples);
            tapStart = std::make_shared<std::atomic<qint64>>(-1);
            auto ring = floatRing;
            auto lost = overruns;
            auto start = tapStart;
            tapId = mixer.AddTap([ring, lost, start](const float *frames, int count) {
                // Only the first call stores a position; FrameOfMixerPosition measures from it.
                if (start->load(std::memory_order_relaxed) < 0)
                    start->store(DeviceMixer::Instance().BlockPosition(), std::memory_order_relaxed);
                const std::size_t n = std::size_t(count) * DeviceMixer::kChannels;
                if (ring->Write(frames, n) < n)
                    lost->fetch_add(1, std::memory_order_relaxed);
            });
            source = Source::Playback;
            return kNoError;
        }
        const PaDeviceInfo *info = Pa_GetDeviceInfo(dev->paIndex);
        if (!info)
            return kNoSuchDevice;
        // The ring must exist before the stream starts, because the callback may write to it at
        // once.
        pcmRing = std::make_shared<SpscRing<qint16>>(kRingSamples);
        PaStreamParameters in{};
        in.device = dev->paIndex;
        in.channelCount = channels;
        in.sampleFormat = paInt16;
        // The larger latency guards against dropouts; the added delay matters little when blocks
        // are collected by a timer anyway.
        in.suggestedLatency = info->defaultHighInputLatency;
        PaError err = Pa_OpenStream(&stream, &in, nullptr, rate, paFramesPerBufferUnspecified, paNoFlag,
                                    &Impl::PaCallback, this);
        if (err == paNoError)
            err = Pa_StartStream(stream);
        // Covers both calls above. If opening worked but starting failed, the stream exists and
        // has to be closed.
        if (err != paNoError) {
            if (stream)
                Pa_CloseStream(stream);
            stream = nullptr;
            return kDeviceFailed;
        }
        source = Source::Device;
        return kNoError;
    }

    // Resetting the id and the pointer makes repeated calls harmless. The rings are left alone,
    // because Stop still drains them afterwards.
    void CloseCapture() {
        if (tapId) {
            DeviceMixer::Instance().RemoveTap(tapId);
            tapId = 0;
        }
        if (stream) {
            Pa_StopStream(stream);
            Pa_CloseStream(stream);
            stream = nullptr;
        }
    }

    // Moves what the capture thread delivered into `pending`. Owner thread.
    void Drain() {
        // Marks where this call's data begins, so that the remainder left by CutBlocks is not
        // measured or counted twice.
        const qsizetype before = pending.size();
        switch (source) {
        case Source::Playback: {
            floatScratch.resize(8192);
            for (;;) {
                const std::size_t n = floatRing->Read(floatScratch.data(), floatScratch.size());
                if (n == 0)
                    break;
                // The gain is looked up while draining, so a volume change during a recording
                // applies from the next poll on.
                if (gain != 1.0f)
                    for (std::size_t i = 0; i < n; ++i)
                        floatScratch[i] *= gain;
                // The mixer delivers stereo, so 8192 samples are 4096 frames. The converter
                // appends them in the recording's own rate and channel count.
                converter.Convert(floatScratch.data(), int(n / 2), pending);
            }
            break;
        }
        case Source::Device: {
            pcmScratch.resize(8192);
            for (;;) {
                const std::size_t n = pcmRing->Read(pcmScratch.data(), pcmScratch.size());
                if (n == 0)
                    break;
                pending.append(reinterpret_cast<const char *>(pcmScratch.data()), qsizetype(n * 2));
            }
            break;
        }
        }
        const int frameBytes = channels * 2;
        const auto *s = reinterpret_cast<const qint16 *>(pending.constData() + before);
        const qsizetype samples = (pending.size() - before) / 2;
        // Widening to int before abs matters for -32768, whose magnitude does not fit in 16 bits;
        // it is then limited to 32767.
        auto level = [](qint16 v) { return std::min(std::abs(int(qFromLittleEndian(v))), 32767); };
        if (channels == 1) {
            for (qsizetype i = 0; i < samples; ++i)
                peakLeft = std::max(peakLeft, level(s[i]));
            peakRight = peakLeft;
        } else {
            // With more than two channels only the first two are measured.
            for (qsizetype i = 0; i + 1 < samples; i += channels) {
                peakLeft = std::max(peakLeft, level(s[i]));
                peakRight = std::max(peakRight, level(s[i + 1]));
            }
        }
        recorded += (pending.size() - before) / frameBytes;
    }

    // Raises OnEndArrayRecord for every whole block; with `all`, also for the rest.
    void CutBlocks(bool all) {
        // The default of 8820 stereo frames makes 35280 bytes, or 200 ms at 44.1 kHz.
        const qsizetype blockBytes = qsizetype(blockFrames) * channels * 2;
        while (pending.size() >= blockBytes || (all && !pending.isEmpty())) {
            // Only whole frames are handed out. With 1002 stereo bytes left at Stop, 1000 are
            // taken; the next pass finds 2 bytes, less than a frame, and discards them.
            const qsizetype take = std::min(blockBytes, pending.size() - pending.size() % (channels * 2));
            if (take <= 0) {
                pending.clear();
                break;
            }
            // The block leaves pending before the signal is raised, because a receiver may call
            // Stop from its slot. That runs CutBlocks again from inside, and this loop then finds
            // pending empty and ends.
            last = pending.left(take);
            pending.remove(0, take);
            emit q->OnEndArrayRecord(blockNumber++);
        }
    }

    void EmitTimer() {
        sinceTimer = 0;
        // Levels are copied and reset before the signal, so each event reports the peaks since the
        // previous one.
        const int l = peakLeft, r = peakRight;
        peakLeft = peakRight = 0;
        emit q->OnTimer(recorded, l, r);
    }

    void Poll() {
        if (!running)
            return;
        Drain();
        CutBlocks(false);
        sinceTimer += kPollMs;
        // Tested again because a slot called from CutBlocks may have stopped the recording.
        if (running && sinceTimer >= kTimerMs)
            EmitTimer();
    }
};

AudioRecord2::AudioRecord2(QObject *parent) : QObject(parent), d(std::make_unique<Impl>()) {
    d->q = this;
    d->poll.setInterval(kPollMs);
    connect(&d->poll, &QTimer::timeout, this, [this] { d->Poll(); });
    // LoadLines asks for the current device, so the device list has to be built first.
    d->Enumerate();
    d->LoadLines();
}

// A recording still running is ended without a last block, so no signal is raised from here. The
// stream must be closed before Pa_Terminate.
AudioRecord2::~AudioRecord2() {
    d->poll.stop();
    d->running = false;
    d->CloseCapture();
    if (d->paInitialised)
        Pa_Terminate();
}

// This is the highest valid index, not the number of devices: a single device gives 0.
int AudioRecord2::GetDeviceCount() const { return int(d->devices.size()) - 1; }

void AudioRecord2::SetDevice(int index) {
    // An index outside the list is kept, so that the next Start reports it.
    d->device = index;
    // The line list follows the new device at once, while a running recording keeps its stream
    // until the next Start.
    d->LoadLines();
}

QString AudioRecord2::GetDeviceName() const {
    const CaptureDevice *dev = d->Device();
    return dev ? dev->name : QString();
}

int AudioRecord2::GetLineCount() const { return d->LineCount(); }

void AudioRecord2::SetLine(int line) { d->line = std::clamp(line, 1, d->LineCount()); }

QString AudioRecord2::GetLineName() const {
    if (d->IsPlaybackLine(d->line))
        return kPlaybackLine;
    const SystemLine *l = d->System(d->line);
    return l ? l->name : QString();
}

bool AudioRecord2::GetLineSelected() const {
    if (d->IsPlaybackLine(d->line))
        return d->PlaybackSelected();
    const SystemLine *l = d->System(d->line);
    // While the playback line is chosen, a system line reads as not selected even if its capture
    // switch is on.
    return l && !d->playbackChosen && d->SystemLineSelected(*l);
}

void AudioRecord2::SetLineSelected(bool selected) {
    if (d->IsPlaybackLine(d->line)) {
        // Deselecting only drops the explicit choice; with no capture switch on, the playback line
        // still counts as selected. The source itself is decided at the next Start.
        d->playbackChosen = selected;
        return;
    }
    const SystemLine *l = d->System(d->line);
    const CaptureDevice *dev = d->Device();
    if (!l || !dev)
        return;
    AlsaMixer mixer(dev->card);
    if (snd_mixer_elem_t *e = mixer.Find(*l); e && snd_mixer_selem_has_capture_switch(e))
        snd_mixer_selem_set_capture_switch_all(e, selected ? 1 : 0);
    if (selected)
        d->playbackChosen = false;
}

// Returns 0 for a line without a volume control or with a failed query, which looks the same as a
// line turned fully down.
int AudioRecord2::GetLineVolume() const {
    if (d->IsPlaybackLine(d->line))
        return d->playbackVolume;
    const SystemLine *l = d->System(d->line);
    const CaptureDevice *dev = d->Device();
    if (!l || !dev)
        return 0;
    AlsaMixer mixer(dev->card);
    snd_mixer_elem_t *e = mixer.Find(*l);
    long min = 0, max = 0, value = 0;
    if (!e || !snd_mixer_selem_has_capture_volume(e) || snd_mixer_selem_get_capture_volume_range(e, &min, &max) < 0 ||
        max <= min || snd_mixer_selem_get_capture_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &value) < 0)
        return 0;
    // Scales ALSA's own range to 0..66535, rounding down: with a range of 0..63, the value 31
    // gives 32739.
    return int((value - min) * kMaxVolume / (max - min));
}

void AudioRecord2::SetLineVolume(int volume) {
    volume = std::clamp(volume, 0, kMaxVolume);
    if (d->IsPlaybackLine(d->line)) {
        d->playbackVolume = volume;
        // Also updates the gain in use, so a running recording follows; OpenCapture derives the
        // same figure from playbackVolume at the next Start.
        d->gain = float(volume) / kMaxVolume;
        return;
    }
    const SystemLine *l = d->System(d->line);
    const CaptureDevice *dev = d->Device();
    if (!l || !dev)
        return;
    AlsaMixer mixer(dev->card);
    snd_mixer_elem_t *e = mixer.Find(*l);
    long min = 0, max = 0;
    if (!e || !snd_mixer_selem_has_capture_volume(e) || snd_mixer_selem_get_capture_volume_range(e, &min, &max) < 0)
        return;
    // The reverse scaling also rounds down: for a range of 0..63, 66535 sets 63 and 33268 sets 31.
    snd_mixer_selem_set_capture_volume_all(e, min + (max - min) * volume / kMaxVolume);
}

// Nothing is checked here; OpenCapture tests the ranges, and a bad value shows up as kBadFormat
// after Start.
void AudioRecord2::SetFormat(int sampleRate, int channels) {
    d->rate = sampleRate;
    d->channels = channels;
}

// 200 ms at 44100 Hz are 8820 frames. The product is 64-bit because a minute at that rate already
// exceeds an int, and a negative time counts as 0.
int AudioRecord2::GetBlockSize(int ms) const { return int(qint64(d->rate) * std::max(ms, 0) / 1000); }

void AudioRecord2::SetBlockSize(int frames) { d->blockFrames = frames; }

// Failures are not thrown, so the caller has to look at GetErrorCode afterwards. When a recording
// is running, Stop first delivers its last block, before the counters are reset for the new one.
void AudioRecord2::Start() {
    if (d->running)
        Stop();
    d->pending.clear();
    d->last.clear();
    d->recorded = 0;
    d->blockNumber = 0;
    d->peakLeft = d->peakRight = 0;
    d->sinceTimer = 0;
    d->errorCode = d->OpenCapture();
    if (d->errorCode != kNoError) {
        d->CloseCapture();
        return;
    }
    d->running = true;
    d->poll.start();
}

void AudioRecord2::Stop() {
    if (!d->running)
        return;
    // The capture is closed before the final Drain, so nothing arrives after the ring has been
    // emptied.
    d->CloseCapture();
    d->poll.stop();
    // What was captured up to now is handed out as a last, shorter block, so nothing is lost
    // when the caller closes its file right after Stop.
    d->Drain();
    // Cleared before the last blocks are raised, so a slot that calls Stop again returns at once.
    d->running = false;
    d->CutBlocks(true);
}

int AudioRecord2::GetErrorCode() const { return d->errorCode; }

// Empty from Start until the first block is cut. A single poll may cut several blocks, so the data
// has to be fetched in a directly connected slot, before the next block replaces it.
AudioBlock AudioRecord2::GetData() { return d->last; }

qint64 AudioRecord2::GetTimeMs(qint64 samples) const { return d->rate > 0 ? samples * 1000 / d->rate : 0; }

// Translates a mixer position into a frame of this recording. With the mixer at 48000 Hz, a
// recording at 44100 Hz and a first tapped frame of 96000, position 144000 gives frame 44100, one
// second in. Positions before the start give 0; -1 means no running playback recording or no
// tapped audio yet.
qint64 AudioRecord2::FrameOfMixerPosition(qint64 mixerFrame) const {
    if (!d->running || d->source != Impl::Source::Playback || !d->tapStart)
        return -1;
    const qint64 start = d->tapStart->load();
    if (start < 0 || d->mixerRate <= 0)
        return -1;
    return std::max<qint64>(0, mixerFrame - start) * d->rate / d->mixerRate;
}
