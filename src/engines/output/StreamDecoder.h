#pragma once

#include <QByteArray>

// Decodes a stream's bytes with FFmpeg into interleaved stereo float at the mixer's rate, on
// the calling thread, until the bytes end or the source stops it.
class StreamDecoder {
public:
    // The stream the decoder reads from and writes to; called on the decoder's thread.
    class Source {
    public:
        virtual ~Source() = default;
        // Blocks until bytes come; 0 at the end or once stopped.
        virtual qsizetype ReadBytes(char *out, qsizetype length) = 0;
        virtual bool Stopped() const = 0;
        // Frames taken of `count` interleaved stereo frames; fewer when full. Never blocks.
        virtual int PutAudio(const float *frames, int count) = 0;
        // Blocks a little (or until stopped) for room after PutAudio took fewer.
        virtual void WaitForRoom() = 0;
        // The first audio is decoded: the stream is connected.
        virtual void AudioStarted() = 0;
        // New audio is queued.
        virtual void AudioQueued() = 0;
        // The next audio put comes from the packet at this byte of the stream (-1: unknown).
        virtual void PacketAt(qint64 bytePosition) = 0;
        // Artist and title from the stream's own comments (Ogg streams), as ICY metadata text.
        virtual void CommentsChanged(const QByteArray &meta) = 0;
        // The connect error when no audio could be found at all.
        virtual int NoDataError() const = 0;
    };

    // Once, before the first Run: FFmpeg stays quiet about damaged radio streams.
    static void Initialize();
    // Returns 0 when the stream was decodable (it may have ended since), else the connect
    // error.
    static int Run(Source &source, int sampleRate);
};
