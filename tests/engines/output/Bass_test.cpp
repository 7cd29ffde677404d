#include "StreamTestSupport.h"

#include "engines/output/Icy.h"
#include "engines/output/StreamText.h"

#include <QFile>
#include <thread>

namespace {

QByteArray ReadVolumeFile(const QString &configDir) {
    QFile file(configDir + "/tunvira/volume");
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

} // namespace

TEST(Output, InitVolumeAndFreeFollowTheLifecycle) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    EXPECT_EQ(BASS_GetVersion(), 0x00020002u);

    EXPECT_EQ(BASS_GetVolume(), -1);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_EQ(BASS_StreamCreateURL("http://127.0.0.1:1/", 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);

    EXPECT_FALSE(BASS_Init(-2, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    EXPECT_TRUE(DeviceMixer::Instance().IsOpen());
    EXPECT_FALSE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);

    EXPECT_EQ(BASS_GetVolume(), 100); // nothing stored yet
    ASSERT_TRUE(BASS_SetVolume(37));
    EXPECT_EQ(BASS_GetVolume(), 37);
    EXPECT_FLOAT_EQ(DeviceMixer::Instance().MasterGain(), 0.37f);
    EXPECT_EQ(ReadVolumeFile(config.path()), "37");
    EXPECT_EQ(BASS_GetVolume(), 37);
    EXPECT_FALSE(BASS_SetVolume(101));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);

    // Error codes belong to the thread that made the call.
    int otherThreadCode = -2;
    std::thread([&] {
        BASS_StreamFree(12345);
        otherThreadCode = BASS_ErrorGetCode();
    }).join();
    EXPECT_EQ(otherThreadCode, BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);

    ASSERT_TRUE(BASS_Free());
    EXPECT_FALSE(DeviceMixer::Instance().IsOpen());

    // The volume outlives the run; a damaged file falls back to full volume.
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_GetVolume(), 37);
    EXPECT_FLOAT_EQ(DeviceMixer::Instance().MasterGain(), 0.37f);
    ASSERT_TRUE(BASS_Free());
    QFile file(config.path() + "/tunvira/volume");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("loud\n");
    file.close();
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_GetVolume(), 100);
    ASSERT_TRUE(BASS_Free());
}

TEST(Icy, DemuxSplitsAudioAndMetadataWhereverTheBodyIsCut) {
    const QByteArray title = "StreamTitle='Guns N' Roses - Don't Cry';StreamUrl='';";
    const QByteArray audioA(100, 'a'), audioB(100, 'b'), audioC(37, 'c');
    QByteArray padded = title;
    padded.append(QByteArray((16 - padded.size() % 16) % 16, '\0'));
    const QByteArray body = audioA + char(padded.size() / 16) + padded + audioB + '\0' + audioC;
    for (int cut = 1; cut <= body.size(); ++cut) {
        QByteArray audio;
        QList<QByteArray> metas;
        IcyDemux demux(100, [&](const char *d, qsizetype n) { audio.append(d, n); },
                       [&](const QByteArray &t) { metas.append(t); });
        for (qsizetype pos = 0; pos < body.size(); pos += cut)
            demux.Feed(body.constData() + pos, std::min<qsizetype>(cut, body.size() - pos));
        ASSERT_EQ(audio, audioA + audioB + audioC) << "cut " << cut;
        ASSERT_EQ(metas, QList<QByteArray>{title}) << "cut " << cut;
    }
}

TEST(Icy, MetadataAndHeaderParsing) {
    using Fields = QList<QPair<QByteArray, QByteArray>>;
    EXPECT_EQ(ParseIcyMetadata("StreamTitle='Artist - Song';StreamUrl='http://x/';"),
              (Fields{{"StreamTitle", "Artist - Song"}, {"StreamUrl", "http://x/"}}));
    EXPECT_EQ(ParseIcyMetadata("StreamTitle='Don't Stop';"), (Fields{{"StreamTitle", "Don't Stop"}}));
    EXPECT_EQ(ParseIcyMetadata("StreamTitle='';"), (Fields{{"StreamTitle", ""}}));
    EXPECT_EQ(ParseIcyMetadata("StreamTitle='Open ended"), (Fields{{"StreamTitle", "Open ended"}}));
    EXPECT_EQ(ParseIcyMetadata("garbage without fields"), Fields{});

    const QList<QByteArray> lines{"ICY 200 OK", "icy-name: Test", "Icy-MetaInt:  16000 ", "content-type:audio/mpeg"};
    EXPECT_EQ(IcyMetaInterval(lines), 16000);
    EXPECT_EQ(IcyHeaderValue(lines, "ICY-NAME"), "Test");
    EXPECT_EQ(IcyMetaInterval({"icy-metaint:-5"}), 0);
    EXPECT_EQ(IcyMetaInterval({"icy-metaint:lots"}), 0);
    EXPECT_EQ(IcyMetaInterval({"icy-metaint:99999999999999999999"}), 0);

    EXPECT_EQ(OggCommentsToMeta("Artist", "Title"), "StreamTitle='Artist - Title';");
    EXPECT_EQ(OggCommentsToMeta("", "Title"), "StreamTitle='Title';");
    EXPECT_EQ(OggCommentsToMeta("Artist", ""), "");
}

TEST(Icy, StreamTextIsUtf8WhenValidElseWindows1252) {
    EXPECT_EQ(StreamText("Caf\xc3\xa9 \xe2\x82\xac"), QString::fromUtf8("Café €"));
    EXPECT_EQ(StreamText("Caf\xe9 \x80 \x96"), QString::fromUtf8("Café € –"));
    EXPECT_EQ(StreamText("plain"), "plain");
}
