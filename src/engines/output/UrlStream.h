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
#include <deque>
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
    // The metadata of the audio being heard: a title is taken on when the mixer plays the
    // audio its metadata block sits before, not when it is read (the decoder and its ring hold
    // seconds of audio). The first title counts from the stream's start.
    QByteArray MetaText() const;
    // The mixer frame (DeviceMixer::FramesPlayed's count) at which MetaText's audio began to
    // be mixed; -1 for the first title.
    qint64 MetaPosition() const;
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
    qsizetype ReadBytes(char *out, qsizetype length) override;
    int PutAudio(const float *frames, int count) override;
    void WaitForRoom() override;
    void AudioStarted() override { MarkReady(); }
    void AudioQueued() override;
    void PacketAt(qint64 bytePosition) override;
    void CommentsChanged(const QByteArray &meta) override;
    int NoDataError() const override;
    // Titles due at the audio put from now on, and those the mixer has reached.
    void ScheduleMeta(const QByteArray &text);
    void DeliverHeardMeta();

    enum class State { Connecting, Ready, Failed };
    void TransportMain();
    void DecoderMain();
    void Fail(int code);
    void SetMeta(const QByteArray &text, qint64 position);
    // Any thread: the first title is taken on at once; false when one was taken before.
    bool TakeFirstMeta(const QByteArray &text);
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
    qint64 m_metaPosition = -1;
    bool m_icyMeta = false;
    bool m_firstMetaTaken = false;
    // Transport to decoder: titles read, with the audio byte their block stands before.
    std::deque<std::pair<qint64, QByteArray>> m_metaRead;

    // Transport thread: audio bytes handed to the decoder so far.
    qint64 m_audioBytes = 0;
    // Decoder thread: frames put into m_pcm so far, and titles waiting for the mixer.
    qint64 m_framesQueued = 0;
    bool m_ranEmpty = true; // the ring was empty at a put since the last nudge
    std::deque<QByteArray> m_metaScheduled;
    QByteArray m_lastScheduled;
    // Decoder to audio thread: the frame (of m_framesQueued's count) each scheduled title
    // starts at; audio thread to decoder: the mixer frame where it was mixed.
    SpscQueue<qint64, 64> m_metaFrames;
    SpscQueue<qint64, 64> m_metaHeard;
    // Audio thread only.
    qint64 m_nextMetaFrame = -1;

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
