// Plays from a real icecast2 server on 127.0.0.1, fed by the ffmpeg tool, and changes the
// title through icecast's admin interface.
#include "StreamTestSupport.h"
#include "support/IcecastServer.h"
#include "support/RequireTool.h"

#include <QThread>

class IcecastTest : public OutputTest {
protected:
    void SetUp() override {
        TUNVIRA_REQUIRE_TOOL("icecast2");
        TUNVIRA_REQUIRE_TOOL("ffmpeg");
        OutputTest::SetUp();
        m_outputUp = true;
        DeviceMixer::Instance().SetNullSpeed(1.0); // a live stream comes in real time anyway
        QString error;
        ASSERT_TRUE(m_server.Start({"Tunvira Test FM", "Test Genre", "http://tunvira.test/"}, &error))
            << error.toStdString();
    }

    void TearDown() override {
        m_server.Stop();
        if (m_outputUp)
            OutputTest::TearDown();
    }

    QUrl ServerUrl(const QString &path) const { return m_server.Url(path); }
    bool SetSong(const QString &song) { return m_server.SetSong(song); }

    IcecastServer m_server;
    bool m_outputUp = false;
};

TEST_F(IcecastTest, PlaysAStationWithItsHeadersAndTitles) {
    const QByteArray url = ServerUrl("/live.mp3").toString().toUtf8();
    HSTREAM stream = 0;
    // The mount appears once ffmpeg has connected.
    for (int i = 0; i < 100 && !stream; ++i) {
        stream = BASS_StreamCreateURL(url.constData(), 0, 0x800000, nullptr, nullptr);
        if (!stream)
            QThread::msleep(100);
    }
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    const QList<QByteArray> headers = BASS_StreamGetTags(stream, BASS_TAG_ICY);
    EXPECT_TRUE(headers.value(0).startsWith("HTTP/1.")) << headers.value(0).constData();
    EXPECT_TRUE(headers.contains("icy-name:Tunvira Test FM")) << headers.join('|').constData();
    EXPECT_TRUE(headers.contains("icy-genre:Test Genre")) << headers.join('|').constData();
    EXPECT_TRUE(headers.contains("icy-url:http://tunvira.test/")) << headers.join('|').constData();
    EXPECT_TRUE(headers.contains("icy-metaint:16000")) << headers.join('|').constData();

    SyncLog log;
    log.Attach(stream);
    ASSERT_TRUE(BASS_ChannelPlay(stream, 0));
    ASSERT_TRUE(SetSong("Icecast Artist - First Song"));
    EXPECT_TRUE(log.WaitForMeta("StreamTitle='Icecast Artist - First Song';", 15000));
    ASSERT_TRUE(SetSong("Icecast Artist - Don't Stop"));
    EXPECT_TRUE(log.WaitForMeta("StreamTitle='Icecast Artist - Don't Stop';", 15000));
    EXPECT_GT(BASS_ChannelGetPosition(stream), 0.0);
    EXPECT_TRUE(BASS_StreamFree(stream));
}
