#include "StreamTestSupport.h"

#include "support/IcyServer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

const QByteArray &Mp3() {
    static const QByteArray audio = IcyServer::MakeAudio("mp3", 3.0);
    return audio;
}

IcyServer::Config RadioConfig(qint64 metaint = 8192) {
    IcyServer::Config c;
    c.headerLines = {"icy-name:Test Radio", "content-type:audio/mpeg"};
    if (metaint > 0)
        c.headerLines.append("icy-metaint:" + QByteArray::number(metaint));
    c.metaint = metaint;
    c.audio = Mp3();
    return c;
}

// The play position and the device have no signal of their own: look again every millisecond.
bool Eventually(const std::function<bool()> &done, int ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

class StreamTest : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        ASSERT_FALSE(Mp3().isEmpty()) << "ffmpeg could not make the MP3 fixture";
    }
};

TEST_F(StreamTest, HeaderLinesComeBackExactlyAsSent) {
    const QList<QByteArray> headers{"icy-notice1:<BR>This stream requires a player<BR>",
                                    "icy-name: Radio Blank",
                                    "ICY-GENRE:Jazz",
                                    "icy-url:http://radio.example/",
                                    "content-type:audio/mpeg",
                                    "icy-pub:1",
                                    "icy-metaint:8192"};
    for (const QByteArray status : {"ICY 200 OK", "HTTP/1.0 200 OK", "HTTP/1.1 200 OK"}) {
        SCOPED_TRACE(status.constData());
        IcyServer::Config config = RadioConfig();
        config.statusLine = status;
        config.headerLines = headers;
        IcyServer server(config);
        server.SetTitle("StreamTitle='First Song';");
        const HSTREAM stream = BASS_StreamCreateURL(server.Url().constData(), 0, 0x800000, nullptr, nullptr);
        ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
        EXPECT_EQ(BASS_StreamGetTags(stream, BASS_TAG_ICY), QList<QByteArray>{status} + headers);
        EXPECT_EQ(BASS_StreamGetTags(stream, BASS_TAG_HTTP), QList<QByteArray>{status} + headers);
        EXPECT_TRUE(server.LastRequest().contains("\r\nIcy-MetaData: 1\r\n")) << server.LastRequest().constData();
        SyncLog log;
        log.Attach(stream);
        EXPECT_TRUE(log.WaitForMeta("StreamTitle='First Song';"));
        EXPECT_TRUE(BASS_StreamFree(stream));
        EXPECT_FALSE(BASS_StreamFree(stream));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    }
}

TEST_F(StreamTest, TitleSyncFiresOnEveryChangeEvenWhenMetadataIsSplit) {
    const QByteArray longest = "StreamTitle='" + QByteArray(4080 - 15, 'L') + "';";
    ASSERT_EQ(longest.size(), 4080);
    const QList<QByteArray> titles{"StreamTitle='Artist - Song';StreamUrl='';",
                                   "StreamTitle='Guns N' Roses - Don't Cry';",
                                   "StreamTitle='After'garbage behind the quote;junk",
                                   "StreamTitle='';",
                                   longest,
                                   "StreamTitle='Caf\xe9 Latin-1';"};
    for (bool split : {false, true}) {
        SCOPED_TRACE(split ? "split" : "whole");
        IcyServer::Config config = RadioConfig(4096);
        config.bytesPerSecond = 96000;
        config.splitMetadata = split;
        IcyServer server(config);
        server.SetTitle("StreamTitle='Opening';");
        const HSTREAM stream = BASS_StreamCreateURL(server.Url().constData(), 0, 0, nullptr, nullptr);
        ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
        SyncLog log;
        log.Attach(stream);
        ASSERT_TRUE(log.WaitForMeta("StreamTitle='Opening';"));
        ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
        for (const QByteArray &title : titles) {
            server.SetTitle(title);
            // Split, the longest title alone takes over 8 s (2 ms a byte): loose for a busy machine.
            ASSERT_TRUE(log.WaitForMeta(title, 60000)) << title.left(60).constData();
        }
        // Each change reported once, in order; unchanged blocks report nothing.
        QList<QByteArray> changes = log.Metas();
        changes.removeAll("StreamTitle='Opening';");
        EXPECT_EQ(changes, titles);
        EXPECT_GT(BASS_ChannelGetPosition(stream), 0.0);
        BASS_StreamFree(stream);
    }
}

TEST_F(StreamTest, EveryContentTypeDecodesToItsEnd) {
    struct Case {
        const char *format;
        const char *contentType;
    };
    for (const Case &c : {Case{"mp3", "audio/mpeg"}, Case{"aac", "audio/aac"}, Case{"ogg", "application/ogg"},
                          Case{"opus", "audio/ogg"}, Case{"mp3", "text/html"}}) {
        SCOPED_TRACE(std::string(c.format) + " as " + c.contentType);
        IcyServer::Config config;
        config.statusLine = "HTTP/1.0 200 OK";
        config.headerLines = {QByteArray("Content-Type: ") + c.contentType};
        config.audio = IcyServer::MakeAudio(c.format, 2.0);
        ASSERT_FALSE(config.audio.isEmpty());
        config.loop = false;
        IcyServer server(config);
        const HSTREAM stream = BASS_StreamCreateURL(server.Url().constData(), 0, 0, nullptr, nullptr);
        ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
        SyncLog log;
        log.Attach(stream);
        ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
        ASSERT_TRUE(log.WaitForEnd());
        EXPECT_NEAR(BASS_ChannelGetPosition(stream), 2.0, 0.1);
        EXPECT_TRUE(BASS_StreamGetTags(stream, BASS_TAG_META).isEmpty());
        BASS_StreamFree(stream);
    }
}

TEST_F(StreamTest, PauseHoldsThePositionAndStopLeavesTheHandle) {
    IcyServer server(RadioConfig());
    const HSTREAM stream = BASS_StreamCreateURL(server.Url().constData(), 0, 0, nullptr, nullptr);
    ASSERT_NE(stream, 0u);
    EXPECT_FALSE(BASS_ChannelPause(stream));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOPLAY);
    EXPECT_EQ(BASS_ChannelGetPosition(stream), 0.0); // nothing plays before Play
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    SyncLog log;
    log.Attach(stream);
    ASSERT_TRUE(BASS_ChannelPause(stream));
    const double paused = BASS_ChannelGetPosition(stream);
    DeviceMixer::Instance().SetNullSpeed(1.0); // a few mixer periods pass while paused
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(BASS_ChannelGetPosition(stream), paused);
    ASSERT_TRUE(BASS_ChannelStop(stream));
    EXPECT_FALSE(BASS_StreamGetTags(stream, BASS_TAG_ICY).isEmpty());
    EXPECT_TRUE(BASS_StreamFree(stream));
}

// A pause longer than the idle grace stops the device; playing again starts it and the
// stream goes on.
TEST_F(StreamTest, PlayAfterAPauseThatStoppedTheDeviceGoesOn) {
    DeviceMixer &mixer = DeviceMixer::Instance();
    IcyServer server(RadioConfig());
    const HSTREAM stream = BASS_StreamCreateURL(server.Url().constData(), 0, 0, nullptr, nullptr);
    ASSERT_NE(stream, 0u);
    mixer.SetNullSpeed(1.0);
    mixer.SetIdleGrace(50);
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    ASSERT_TRUE(Eventually([&] { return BASS_ChannelGetPosition(stream) > 0; }));
    ASSERT_TRUE(BASS_ChannelPause(stream));
    ASSERT_TRUE(Eventually([&] { return !mixer.DeviceRunning(); }));
    const double paused = BASS_ChannelGetPosition(stream);
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    EXPECT_TRUE(Eventually([&] { return BASS_ChannelGetPosition(stream) > paused + 0.1; }));
    mixer.SetIdleGrace(3000);
    EXPECT_TRUE(BASS_StreamFree(stream));
}

TEST_F(StreamTest, RedirectsAreFollowed) {
    IcyServer target(RadioConfig());
    IcyServer::Config config;
    config.statusLine = "HTTP/1.1 302 Found";
    config.headerLines = {"Location: " + target.Url("/live"), "Content-Length: 0"};
    IcyServer redirect(config);
    const HSTREAM stream = BASS_StreamCreateURL(redirect.Url().constData(), 0, 0, nullptr, nullptr);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_StreamGetTags(stream, BASS_TAG_ICY).value(1), "icy-name:Test Radio");
    EXPECT_TRUE(target.LastRequest().startsWith("GET /live "));
    BASS_StreamFree(stream);
}

TEST_F(StreamTest, OggChainedStreamTitlesBecomeStreamTitleText) {
    IcyServer::Config config;
    config.statusLine = "HTTP/1.0 200 OK";
    config.headerLines = {"Content-Type: application/ogg", "icy-name:Ogg Radio"};
    config.audio = IcyServer::MakeAudio("ogg", 2.0, {"artist=First Artist", "title=First Title"}) +
                   IcyServer::MakeAudio("ogg", 2.0, {"artist=Second Artist", "title=Second Title"}, 660) +
                   IcyServer::MakeAudio("ogg", 1.0, {"title=Untitled Artist's Song"}, 880);
    config.loop = false;
    config.bytesPerSecond = 200000;
    IcyServer server(config);
    const HSTREAM stream = BASS_StreamCreateURL(server.Url().constData(), 0, 0, nullptr, nullptr);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    SyncLog log;
    log.Attach(stream);
    EXPECT_TRUE(log.WaitForMeta("StreamTitle='First Artist - First Title';"));
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    EXPECT_TRUE(log.WaitForMeta("StreamTitle='Second Artist - Second Title';"));
    EXPECT_TRUE(log.WaitForMeta("StreamTitle='Untitled Artist's Song';"));
    ASSERT_TRUE(log.WaitForEnd());
    EXPECT_NEAR(BASS_ChannelGetPosition(stream), 5.0, 0.2);
    BASS_StreamFree(stream);
}

// Each misbehaving server gives a clear error code at connect, or a stream that ends.
TEST_F(StreamTest, MisbehavingServersFailClearlyOrEndCleanly) {
    struct Case {
        const char *name;
        std::function<void(IcyServer::Config &)> setup;
        int connectError; // 0: connects, then must end by itself
        bool ends;
        DWORD endData = 0; // why it ended, as the end sync tells
    };
    const QList<Case> cases{
        {"stall before headers", [](auto &c) { c.stallBeforeHeaders = true; }, BASS_ERROR_TIMEOUT, false},
        {"headers dribbled slower than the deadline", [](auto &c) { c.headerByteDelayMs = 100; },
         BASS_ERROR_TIMEOUT, false},
        {"headers that never end", [](auto &c) { c.endlessHeaders = true; }, BASS_ERROR_TIMEOUT, false},
        {"headers dribbled fast", [](auto &c) { c.headerByteDelayMs = 1; }, 0, false},
        {"stall before any audio", [](auto &c) { c.stallAfterBytes = 0; }, BASS_ERROR_TIMEOUT, false},
        {"stall in mid stream", [](auto &c) { c.stallAfterBytes = 40000; }, 0, true, BASS_ERROR_TIMEOUT},
        {"drop in mid stream", [](auto &c) { c.dropAfterBytes = 40000; }, 0, true},
        {"drop before audio can be decoded", [](auto &c) { c.dropAfterBytes = 50; }, BASS_ERROR_FILEFORM, false},
        {"no metaint", [](auto &c) { c.headerLines = {"content-type:audio/mpeg"}; c.metaint = 0; }, 0, false},
        {"metaint header but no metadata", [](auto &c) { c.metaint = 0; }, 0, false},
        {"web page instead of audio",
         [](auto &c) { c.rawBody = "<html><body>" + QByteArray(20000, 'x') + "</body></html>"; },
         BASS_ERROR_FILEFORM, false},
        {"headers only", [](auto &c) { c.audio.clear(); }, BASS_ERROR_FILEOPEN, false},
        {"not found", [](auto &c) { c.statusLine = "HTTP/1.0 404 Not Found"; }, BASS_ERROR_FILEOPEN, false},
        {"ICY refusal", [](auto &c) { c.statusLine = "ICY 401 Service Unavailable"; }, BASS_ERROR_FILEOPEN, false},
    };
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 1500);
    BASS_SetConfig(BASS_CONFIG_NET_READTIMEOUT, 600);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IcyServer::Config config = RadioConfig();
        c.setup(config);
        IcyServer server(config);
        const auto started = std::chrono::steady_clock::now();
        const HSTREAM stream = BASS_StreamCreateURL(server.Url().constData(), 0, 0, nullptr, nullptr);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_LT(took, std::chrono::milliseconds(4000));
        if (c.connectError) {
            EXPECT_EQ(stream, 0u);
            EXPECT_EQ(BASS_ErrorGetCode(), c.connectError);
            continue;
        }
        ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
        SyncLog log;
        log.Attach(stream);
        ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
        if (c.ends) {
            EXPECT_TRUE(log.WaitForEnd(5000));
            EXPECT_EQ(log.EndData(), c.endData);
        } else
            EXPECT_FALSE(log.WaitForEnd(300));
        EXPECT_GT(BASS_ChannelGetPosition(stream), 0.0);
        EXPECT_TRUE(BASS_StreamFree(stream));
    }
}

TEST_F(StreamTest, StopClosesTheConnectionAndEndsTheSyncs) {
    // A tiny metadata interval with a new title all the time: the stream that used a third of
    // a core after Stop.
    IcyServer::Config config = RadioConfig(16);
    config.bytesPerSecond = 64000;
    IcyServer server(config);
    server.SetTitle("StreamTitle='Before';");
    const HSTREAM stream = BASS_StreamCreateURL(server.Url().constData(), 0, 0, nullptr, nullptr);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    SyncLog log;
    log.Attach(stream);
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    ASSERT_TRUE(log.WaitForMeta("StreamTitle='Before';"));
    server.SetTitle("StreamTitle='Changing';");
    ASSERT_TRUE(log.WaitForMeta("StreamTitle='Changing';"));

    ASSERT_TRUE(BASS_ChannelStop(stream));
    const qsizetype seen = log.Metas().size();
    EXPECT_TRUE(server.WaitForConnections(0, 1000));
    server.SetTitle("StreamTitle='After Stop';");
    EXPECT_FALSE(log.WaitForMeta("StreamTitle='After Stop';", 300));
    EXPECT_EQ(log.Metas().size(), seen);
    EXPECT_FALSE(log.WaitForEnd(0));
    // The handle stays readable until freed; it does not play again.
    EXPECT_EQ(BASS_StreamGetTags(stream, BASS_TAG_ICY).value(1), "icy-name:Test Radio");
    EXPECT_FALSE(BASS_ChannelPlay(stream, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_TRUE(BASS_StreamFree(stream));
}

TEST_F(StreamTest, AConnectIsGivenUpAtOnce) {
    IcyServer::Config config = RadioConfig();
    config.headerDelayMs = 5000;
    IcyServer server(config);
    const struct {
        const char *how;
        std::function<void(StreamCancel &)> giveUp;
    } ways[] = {
        {"cancel", [](StreamCancel &cancel) { cancel.Cancel(); }},
        {"output freed", [](StreamCancel &) { BASS_Free(); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.how);
        const int accepted = server.Accepted();
        auto cancel = std::make_shared<StreamCancel>();
        std::atomic<HSTREAM> stream{1};
        std::atomic<int> error{0};
        std::thread worker([&] {
            stream = BASS_StreamCreateURL(server.Url().constData(), 0, 0, nullptr, nullptr, cancel);
            error = BASS_ErrorGetCode();
        });
        ASSERT_TRUE(server.WaitForConnections(1, 5000, accepted + 1));
        const auto start = std::chrono::steady_clock::now();
        way.giveUp(*cancel);
        worker.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
        EXPECT_EQ(stream.load(), 0u);
        EXPECT_EQ(error.load(), BASS_ERROR_CANCELLED);
        EXPECT_TRUE(server.WaitForConnections(0, 1000));
    }
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    // A token cancelled before the call gives up before any connection is made.
    auto cancelled = std::make_shared<StreamCancel>();
    cancelled->Cancel();
    const int accepted = server.Accepted();
    EXPECT_EQ(BASS_StreamCreateURL(server.Url().constData(), 0, 0, nullptr, nullptr, cancelled), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_CANCELLED);
    EXPECT_EQ(server.Accepted(), accepted);
}

TEST_F(StreamTest, UnreachableAddressesFail) {
    for (const char *url : {"http://127.0.0.1:1/stream", "ftp://127.0.0.1/stream", "not a url", ""}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(BASS_StreamCreateURL(url, 0, 0, nullptr, nullptr), 0u);
        EXPECT_NE(BASS_ErrorGetCode(), BASS_OK);
    }
}

TEST_F(StreamTest, ASyncCallbackMayFreeItsOwnStream) {
    IcyServer::Config config = RadioConfig();
    config.loop = false;
    IcyServer server(config);
    const HSTREAM stream = BASS_StreamCreateURL(server.Url().constData(), 0, 0, nullptr, nullptr);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    struct Freed {
        std::mutex mutex;
        std::condition_variable done;
        int result = -1;
    } freed;
    auto onEnd = [](HSYNC, DWORD channel, DWORD, void *user) {
        auto *f = static_cast<Freed *>(user);
        const int result = BASS_StreamFree(channel);
        std::lock_guard lock(f->mutex);
        f->result = result;
        f->done.notify_all();
    };
    ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, onEnd, &freed), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    std::unique_lock lock(freed.mutex);
    ASSERT_TRUE(freed.done.wait_for(lock, std::chrono::seconds(15), [&] { return freed.result != -1; }));
    EXPECT_EQ(freed.result, 1);
    EXPECT_FALSE(BASS_ChannelPlay(stream, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}
