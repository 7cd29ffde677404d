#pragma once

// One internet stream of the output layer: HttpTransport brings the bytes in on the transport
// thread, IcyDemux takes the metadata out, StreamDecoder decodes the audio on the decoder
// thread into a ring that the device mixer pulls from on the audio thread.

#include "engines/mixer/DeviceMixer.h"
#include "engines/mixer/SpscQueue.h"
#include "engines/output/ByteQueue.h"
#include "engines/output/HttpTransport.h"
#include "engines/output/StreamDecoder.h"

#include <QByteArray>
#include <QList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct UrlStreamOptions {
    int connectDeadlineMs = 15000; // connect, headers and first decoded audio, all together
    int stallMs = 10000;           // no byte from the server for this long ends the stream
    int sampleRate = 44100;        // the mixer's rate; decoded audio is converted to it
};

class UrlStream : public MixerSource,
                  public std::enable_shared_from_this<UrlStream>,
                  private HttpTransport::Sink,
                  private StreamDecoder::Source {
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

private:
    // Transport thread.
    size_t OnHeader(const char *data, size_t length) override;
    size_t OnBody(const char *data, size_t length) override;
    bool Stopped() const override { return m_abort.load(); }
    bool Connecting() const override;
    // Decoder thread.
    qsizetype ReadBytes(char *out, qsizetype length) override { return m_bytes.Read(out, length); }
    int PutAudio(const float *frames, int count) override;
    void WaitForRoom() override;
    void AudioStarted() override { MarkReady(); }
    void AudioQueued() override;
    void CommentsChanged(const QByteArray &meta) override;
    int NoDataError() const override;

    enum class State { Connecting, Ready, Failed };
    void TransportMain();
    void DecoderMain();
    void Fail(int code);
    void SetMeta(const QByteArray &text);
    void MarkReady();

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
    HttpTransport m_http;
    // Interleaved stereo samples; the decoder fills it up to m_pcmLimit samples.
    SpscRing<float> m_pcm;
    std::size_t m_pcmLimit;
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_decoderDone{false};
    std::atomic<qint64> m_framesPlayed{0};
    std::atomic<int> m_endDetail{0};
    std::mutex m_pcmWaitMutex;
    std::condition_variable m_pcmWait;
    qint64 m_deadlineMs = 0;
    std::thread m_transport;
    std::thread m_decoder;
};
