#include "engines/suite/AudioPlayer2.h"

#include "core/TunviraError.h"
#include "engines/mixer/DeviceMixer.h"
#include "engines/mixer/PcmConvert.h"
#include "engines/mixer/SpscQueue.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

// How the player works: PlayData converts a block to the mixer's format on the owning thread
// and hands it to the audio thread through a lock-free queue. The audio thread plays blocks in
// order and hands each finished one back through a second queue. A timer on the owning thread
// takes finished blocks back (they are freed there, never on the audio thread) and raises one
// request per finished block: OnEndArrayPlay while another block is still queued behind it,
// OnRequestOnLoadArray when the player has run dry. An empty block marks the end of the data:
// once everything before it has played, OnEndPlay is raised once.

namespace {

constexpr int kPollMs = 25;
constexpr int kTimerMs = 100;
constexpr std::size_t kQueueSlots = 64;

struct Block {
    std::vector<float> frames; // stereo, mixer rate
    int outFrames = 0;
    int inFrames = 0; // frames of the caller's format this block stands for
    int pos = 0; // audio thread only while queued
    bool requests = true; // false for a resampler tail: nobody asked for it
};

void RaiseMax(std::atomic<int> &level, int value) {
    int cur = level.load(std::memory_order_relaxed);
    while (value > cur && !level.compare_exchange_weak(cur, value, std::memory_order_relaxed)) {
    }
}

class PlayerSource : public MixerSource {
public:
    SpscQueue<Block *, kQueueSlots> queued; // owner -> audio
    SpscQueue<Block *, kQueueSlots> finished; // audio -> owner
    Block *current = nullptr; // audio thread
    std::atomic<bool> playing{false};
    std::atomic<qint64> totalIn{0}; // caller-format frames played, written by the audio thread
    std::atomic<int> peakLeft{0}, peakRight{0};

    int Pull(float *out, int frames) override {
        if (!playing.load(std::memory_order_acquire))
            return 0;
        int written = 0;
        float peakL = 0, peakR = 0;
        while (written < frames) {
            if (!current && !queued.Pop(current))
                break;
            Block *b = current;
            const int n = std::min(frames - written, b->outFrames - b->pos);
            if (n > 0) {
                const float *src = b->frames.data() + size_t(b->pos) * 2;
                std::copy(src, src + size_t(n) * 2, out + size_t(written) * 2);
                for (int i = 0; i < n; ++i) {
                    peakL = std::max(peakL, std::fabs(src[2 * i]));
                    peakR = std::max(peakR, std::fabs(src[2 * i + 1]));
                }
                const qint64 before = qint64(b->pos) * b->inFrames / b->outFrames;
                b->pos += n;
                const qint64 after = qint64(b->pos) * b->inFrames / b->outFrames;
                totalIn.fetch_add(after - before, std::memory_order_relaxed);
                written += n;
            }
            if (b->pos >= b->outFrames) {
                if (b->outFrames == 0)
                    totalIn.fetch_add(b->inFrames, std::memory_order_relaxed);
                finished.Push(b); // never full: both queues together hold at most kQueueSlots
                current = nullptr;
            }
        }
        RaiseMax(peakLeft, int(std::min(peakL, 1.0f) * 32767));
        RaiseMax(peakRight, int(std::min(peakR, 1.0f) * 32767));
        return written;
    }
};

} // namespace

struct AudioPlayer2::Impl {
    AudioPlayer2 *q = nullptr;
    std::shared_ptr<PlayerSource> source = std::make_shared<PlayerSource>();
    PcmToMixer converter;
    int rate = 44100;
    int channels = 2;
    int mixerRate = 0;
    bool playing = false;
    std::size_t outstanding = 0; // blocks handed to the audio thread and not yet taken back
    std::deque<Block *> waiting; // blocks beyond the queue's slots
    bool endMarked = false; // the last PlayData was empty
    bool endRaised = false;
    qint64 playBase = 0; // totalIn at Play
    QTimer poll;
    int sinceTimer = 0;
    bool inPoll = false;

    void EnsureMixer() {
        DeviceMixer &mixer = DeviceMixer::Instance();
        if (!mixer.IsOpen()) {
            QString error;
            if (!mixer.Open(-1, DeviceMixer::kDefaultRate, &error))
                throw TunviraError(error);
        }
        if (mixerRate != mixer.SampleRate()) {
            mixerRate = mixer.SampleRate();
            converter.Configure(rate, channels, mixerRate);
        }
    }

    void Enqueue(Block *b) {
        if (waiting.empty() && outstanding < kQueueSlots && source->queued.Push(b)) {
            ++outstanding;
            return;
        }
        waiting.push_back(b);
    }

    void MoveWaiting() {
        while (!waiting.empty() && outstanding < kQueueSlots && source->queued.Push(waiting.front())) {
            waiting.pop_front();
            ++outstanding;
        }
    }

    bool Drained() const { return outstanding == 0 && waiting.empty(); }

    // Owner thread. The source is detached while its queues are emptied, so the audio thread
    // cannot be inside it.
    void DropAll() {
        DeviceMixer &mixer = DeviceMixer::Instance();
        mixer.RemoveSource(source);
        Block *b = nullptr;
        while (source->queued.Pop(b))
            delete b;
        while (source->finished.Pop(b))
            delete b;
        delete source->current;
        source->current = nullptr;
        for (Block *w : waiting)
            delete w;
        waiting.clear();
        outstanding = 0;
        source->totalIn.store(0);
        playBase = 0;
        endMarked = false;
        endRaised = false;
        mixer.AddSource(source);
    }

    void Poll() {
        if (inPoll)
            return;
        inPoll = true;
        int consumed = 0;
        Block *b = nullptr;
        while (source->finished.Pop(b)) {
            --outstanding;
            if (b->requests)
                ++consumed;
            delete b;
        }
        MoveWaiting();
        // One request per finished block; the caller answers each with one PlayData.
        for (int i = 0; i < consumed && !endMarked; ++i) {
            if (Drained())
                emit q->OnRequestOnLoadArray();
            else
                emit q->OnEndArrayPlay();
        }
        if (playing && endMarked && !endRaised && Drained() && Played() > 0) {
            endRaised = true;
            EmitTimer();
            emit q->OnEndPlay();
        }
        sinceTimer += kPollMs;
        if (playing && sinceTimer >= kTimerMs)
            EmitTimer();
        if (!playing)
            poll.stop(); // resumed by Play; a block finished meanwhile is taken back then
        inPoll = false;
    }

    qint64 Played() const { return source->totalIn.load() - playBase; }

    void EmitTimer() {
        sinceTimer = 0;
        const int left = source->peakLeft.exchange(0);
        const int right = source->peakRight.exchange(0);
        emit q->OnTimer(Played(), left, right);
    }
};

AudioPlayer2::AudioPlayer2(QObject *parent) : QObject(parent), d(std::make_unique<Impl>()) {
    d->q = this;
    d->poll.setInterval(kPollMs);
    d->poll.setTimerType(Qt::PreciseTimer);
    connect(&d->poll, &QTimer::timeout, this, [this] { d->Poll(); });
    DeviceMixer::Instance().AddSource(d->source);
}

AudioPlayer2::~AudioPlayer2() {
    d->poll.stop();
    DeviceMixer::Instance().RemoveSource(d->source);
    Block *b = nullptr;
    while (d->source->queued.Pop(b))
        delete b;
    while (d->source->finished.Pop(b))
        delete b;
    delete d->source->current;
    d->source->current = nullptr;
    for (Block *w : d->waiting)
        delete w;
}

void AudioPlayer2::SetFormat(int sampleRate, int channels) {
    // A new format starts a new piece of audio: what was queued in the old one is dropped.
    d->converter.Configure(sampleRate, channels, d->mixerRate > 0 ? d->mixerRate : DeviceMixer::kDefaultRate);
    d->rate = sampleRate;
    d->channels = channels;
    d->mixerRate = 0; // reconfigured against the open mixer on the next use
    d->DropAll();
}

int AudioPlayer2::GetBlockSize(int ms) const { return int(qint64(d->rate) * std::max(ms, 0) / 1000); }

void AudioPlayer2::Play() {
    d->EnsureMixer();
    if (d->playing)
        return;
    d->playing = true;
    d->playBase = d->source->totalIn.load();
    d->endRaised = false;
    d->sinceTimer = 0;
    d->source->playing.store(true, std::memory_order_release);
    DeviceMixer::Instance().Nudge();
    d->poll.start();
}

void AudioPlayer2::Stop() {
    // The audio thread stops pulling at its next step; the block in play keeps its position.
    d->source->playing.store(false, std::memory_order_release);
    d->playing = false;
}

void AudioPlayer2::Reset() {
    Stop();
    d->converter.Configure(d->rate, d->channels, d->mixerRate > 0 ? d->mixerRate : DeviceMixer::kDefaultRate);
    d->DropAll();
}

void AudioPlayer2::PlayData(const AudioBlock &block) {
    d->EnsureMixer();
    auto *b = new Block;
    if (block.isEmpty()) {
        d->endMarked = true;
        b->requests = false;
        d->converter.Flush(b->frames);
        // A drained resampler starts afresh if more audio follows (a seek sends an empty block first).
        d->converter.Configure(d->rate, d->channels, d->mixerRate);
        if (b->frames.empty()) {
            delete b;
            return;
        }
    } else {
        d->endMarked = false;
        d->endRaised = false;
        b->inFrames = d->converter.Convert(block, b->frames);
    }
    b->outFrames = int(b->frames.size() / 2);
    d->Enqueue(b);
    if (d->playing && !d->poll.isActive())
        d->poll.start();
    DeviceMixer::Instance().Nudge();
}

bool AudioPlayer2::IsPlaying() const { return d->playing; }
