#pragma once

// One internet stream of the output layer: libcurl brings the bytes in on the transport
// thread, IcyDemux takes the metadata out, FFmpeg decodes the audio on the decoder thread
// into a ring that the device mixer pulls from on the audio thread.

#include "engines/mixer/DeviceMixer.h"

#include <QByteArray>
#include <QList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct UrlStreamOptions {
    int connectDeadlineMs = 15000; // connect, headers and first decoded audio, all together
    int stallMs = 10000;           // no byte from the server for this long ends the stream
    int sampleRate = 44100;        // the mixer's rate; decoded audio is converted to it
};

// Bytes from the transport to the decoder. Write blocks while the queue is full (so a paused
// stream holds bounded memory); Read blocks until bytes, the end or an abort.
class ByteQueue {
public:
    explicit ByteQueue(qsizetype capacity) : m_capacity(capacity) {}
    bool Write(const char *data, qsizetype length); // false once aborted
    qsizetype Read(char *out, qsizetype length);    // 0 at the end or after an abort
    void Finish();
    void Abort();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QByteArray m_data;
    qsizetype m_readPos = 0;
    qsizetype m_capacity;
    bool m_finished = false;
    bool m_aborted = false;
};

// Interleaved stereo float frames; one writer thread, one reader (the audio thread), no locks.
class PcmRing {
public:
    explicit PcmRing(int capacityFrames);
    int Write(const float *frames, int count); // frames taken; fewer when full
    int Read(float *out, int count);           // frames given
    int Available() const;
    int Free() const;

private:
    std::vector<float> m_buffer;
    quint64 m_capacity;
    std::atomic<quint64> m_written{0};
    std::atomic<quint64> m_read{0};
};

class UrlStream : public MixerSource, public std::enable_shared_from_this<UrlStream> {
public:
    enum class Event { Meta, End };
    // End's detail: 0 when the server closed the stream, BASS_ERROR_TIMEOUT after a stall.
    using EventSink = std::function<void(Event, int detail)>;

    UrlStream(QByteArray url, UrlStreamOptions options, EventSink events);
    ~UrlStream() override;

    // Starts both threads and blocks until the first audio is decoded, the stream fails or
    // the connect deadline passes. Returns 0 or an output-layer error code.
    int Connect();
    // Ends both threads and closes the connection; the stream stays readable (tags) but plays
    // nothing more and reports no event once this returns.
    void Close();
    // Any thread: gives the stream up without waiting. A connect under way fails with `code`.
    void Abort(int code);
    bool Closed() const { return m_abort.load(); }

    QList<QByteArray> HeaderLines() const;
    QByteArray MetaText() const;
    bool HasIcyMetadata() const;

    void SetPlaying(bool playing) { m_playing.store(playing); }
    double SecondsPlayed() const;

    // Audio thread.
    int Pull(float *out, int frames) override;

    // Transport callbacks (curl's C interface).
    size_t OnHeader(const char *data, size_t length);
    size_t OnBody(const char *data, size_t length);
    int OnProgress();

private:
    enum class State { Connecting, Ready, Failed };
    void TransportMain();
    void DecoderMain();
    void Fail(int code);
    void SetMeta(const QByteArray &text);
    void MarkReady();
    int DecodeLoop();

    QByteArray m_url;
    UrlStreamOptions m_options;
    EventSink m_events;

    mutable std::mutex m_mutex;
    std::condition_variable m_stateChanged;
    State m_state = State::Connecting;
    int m_error = 0;
    QList<QByteArray> m_headers;
    qsizetype m_headerBytes = 0;
    bool m_headersDone = false;
    bool m_sawBody = false;
    QByteArray m_meta;
    bool m_icyMeta = false;

    std::unique_ptr<class IcyDemux> m_demux;
    ByteQueue m_bytes;
    PcmRing m_pcm;
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_decoderDone{false};
    std::atomic<qint64> m_framesPlayed{0};
    std::atomic<qint64> m_lastByteMs{0};
    std::atomic<int> m_endDetail{0};
    void *m_multi = nullptr; // the transport's curl multi handle while it runs; under m_mutex
    std::mutex m_pcmWaitMutex;
    std::condition_variable m_pcmWait;
    qint64 m_deadlineMs = 0;
    std::thread m_transport;
    std::thread m_decoder;
};
