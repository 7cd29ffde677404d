#pragma once

// The audio output layer: initialisation, master volume and internet streams, with the
// operation names the windows call. Built on the device mixer (playback), libcurl
// (transport, ICY headers and metadata) and FFmpeg (decoding).
//
// Threads: BASS_StreamCreateURL blocks its caller until the stream is connected or has
// failed (the radio runs it on a worker). Decoding runs on the layer's own thread. Sync
// callbacks run on the layer's thread: they must hand work to the UI thread themselves.
// The error code is per thread, as callers read it right after the failing call.

#include <cstdint>
#include <QByteArray>
#include <QStringList>
#include <memory>
#include <mutex>

using DWORD = std::uint32_t;
using QWORD = std::uint64_t;
using HSTREAM = DWORD;
using HCHANNEL = DWORD;
using HSYNC = DWORD;
using BOOL = int;

// The interface version this layer offers; the program checks it at start-up.
constexpr DWORD BASSVERSION = 0x00020002; // 2.2

// Error codes (BASS_ErrorGetCode).
enum : int {
    BASS_OK = 0,
    BASS_ERROR_MEM = 1,
    BASS_ERROR_FILEOPEN = 2,
    BASS_ERROR_DRIVER = 3,
    BASS_ERROR_HANDLE = 5,
    BASS_ERROR_FORMAT = 6,
    BASS_ERROR_INIT = 8,
    BASS_ERROR_ALREADY = 14,
    BASS_ERROR_ILLPARAM = 20,
    BASS_ERROR_DEVICE = 23,
    BASS_ERROR_NOPLAY = 24,
    BASS_ERROR_NOTAVAIL = 37,
    BASS_ERROR_TIMEOUT = 40,
    BASS_ERROR_FILEFORM = 41,
    BASS_ERROR_ENDED = 45,
    // Ours: the connect was given up through its StreamCancel (or by BASS_Free).
    BASS_ERROR_CANCELLED = 1000,
    // Ours: the server's TLS certificate could not be verified, so no connection was made.
    BASS_ERROR_CERTIFICATE = 1001,
    BASS_ERROR_UNKNOWN = -1,
};

// BASS_StreamGetTags kinds.
enum : DWORD { BASS_TAG_HTTP = 3, BASS_TAG_ICY = 4, BASS_TAG_META = 5 };
// BASS_ChannelSetSync kinds.
enum : DWORD { BASS_SYNC_META = 4, BASS_SYNC_END = 2 };

// BASS_SYNC_END's data says why an internet stream ended: 0 when the server closed it,
// BASS_ERROR_TIMEOUT when the server sent nothing for the read timeout (our addition).
using SYNCPROC = void (*)(HSYNC handle, DWORD channel, DWORD data, void *user);
using DOWNLOADPROC = void (*)(const void *buffer, DWORD length, void *user);

DWORD BASS_GetVersion();
// device -1: the default output (the null device when the system has none).
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void *win, const void *clsid);
BOOL BASS_Free();
int BASS_ErrorGetCode();
// Output volume 0..100; -1 on failure.
int BASS_GetVolume();
BOOL BASS_SetVolume(DWORD volume);

// Lets another thread give up a connect (our addition: Stop, another station and exit must not
// wait for a slow server). Cancel makes the BASS_StreamCreateURL that was handed this token
// return 0 with BASS_ERROR_CANCELLED at once, its connection closed; a call handed an
// already cancelled token fails at once. Any thread.
class StreamCancel {
public:
    void Cancel();
    bool Cancelled() const;

    // The output layer's side: the stream being connected; false when already cancelled.
    bool Attach(const std::shared_ptr<class UrlStream> &stream);
    void Detach();

private:
    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    std::weak_ptr<class UrlStream> m_stream;
};

// Opens an http(s) or ICY stream; 0 on failure (error code set). BASS_Free gives up the
// connects still under way.
HSTREAM BASS_StreamCreateURL(const char *url, DWORD offset, DWORD flags, DOWNLOADPROC proc,
                             void *user, const std::shared_ptr<StreamCancel> &cancel = {});
BOOL BASS_StreamFree(HSTREAM handle);
// BASS_TAG_ICY / BASS_TAG_HTTP: the header lines exactly as received, in order.
// BASS_TAG_META: the current metadata text ("StreamTitle='...';..."), empty when none.
// Our form returns Qt containers in place of the C layer's packed strings.
QList<QByteArray> BASS_StreamGetTags(HSTREAM handle, DWORD tags);
// Our addition: the mixer frame (DeviceMixer::FramesPlayed's count) at which the audio of the
// current metadata (BASS_TAG_META) began to be mixed; -1 for the stream's first title, which
// counts from its start, and on failure. A title is taken on, and BASS_SYNC_META fires, when
// its audio is mixed, not when it is read.
qint64 BASS_StreamGetMetaPosition(HSTREAM handle);
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC proc, void *user);
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
BOOL BASS_ChannelPause(DWORD handle);
// On an internet stream Stop also ends the download: the connection is closed at once and no
// sync of the stream runs after the call returns (tags stay readable until the handle is
// freed); playing it again fails with BASS_ERROR_ENDED.
BOOL BASS_ChannelStop(DWORD handle);
// Seconds of audio played on the channel.
double BASS_ChannelGetPosition(DWORD handle);

// Network settings for streams opened afterwards, in milliseconds.
// BASS_CONFIG_NET_TIMEOUT: the whole connect (headers and the first decodable audio) must end
// within it; BASS_CONFIG_NET_READTIMEOUT: a server silent for this long ends the stream.
enum : DWORD { BASS_CONFIG_NET_TIMEOUT = 11, BASS_CONFIG_NET_READTIMEOUT = 37 };
BOOL BASS_SetConfig(DWORD option, DWORD value);
DWORD BASS_GetConfig(DWORD option);
