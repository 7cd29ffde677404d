// ConfigureEncoder and CheckOggSettings judged by what the writer then produces: each case
// stores settings, configures a writer, writes two seconds of tone and reads the file back.
#include "convert/ConvertPane.h"
#include "convert/EncoderConfig.h"
#include "core/AppContext.h"
#include "core/TunviraError.h"
#include "engines/suite/AudioFile2.h"
#include "engines/suite/AudioFile2LameEnc.h"
#include "engines/suite/AudioInformation2.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_setting.h"
#include "settings/Tfm_settingLive.h"
#include "support/ToneFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct FakeOptions : LiveOptions {
    bool AutoOpenFolder() const override { return false; }
    QString CommandLine() const override { return commandLine; }
    int RecordFormat() const override { return 0; }
    int RecordNaming() const override { return 0; }
    int RipperNaming() const override { return 0; }
    int OggChannelPosition() const override { return oggChannel; }
    bool OggVbr() const override { return oggVbr; }
    bool OggQuality() const override { return oggQuality; }
    QString OggQualityText() const override { return oggQualityText; }
    QString commandLine;
    int oggChannel = 1;
    bool oggVbr = false, oggQuality = false;
    QString oggQualityText = "300";
};

struct Facts {
    int rate = 0, channels = 0, kbps = 0, bits = 0;
};

class EncoderConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<SettingsStore>(dir.filePath("temp.ini"));
        context.settings = store.get();
        context.options = &options;
        context.state.OutputExtension.clear();
    }

    // Writes two seconds of a 44.1 kHz stereo tone with `file` as configured and reads back
    // what landed in the file.
    Facts WriteAndRead(AudioFile2 &file, const QString &extension) {
        const QString path = dir.filePath(QStringLiteral("out%1%2").arg(++m_count).arg(extension));
        file.SetInputFormat(44100, 2);
        file.CreateForWriting(path, 0);
        EXPECT_EQ(file.GetErrorState(), 0) << file.ErrorText().toStdString();
        file.WriteData(ToneFixture::RenderTone(44100, 2, 88200));
        file.Close();
        AudioInformation2 info;
        info.ReadFrom(path);
        return {info.GetFrequency(), info.GetChannels(), int(info.GetBitrate() / 1000),
                info.GetBitsPerSample()};
    }

    Facts Configure(int format, bool ripOutput = false) {
        AudioFile2 file;
        AudioFile2LameEnc lame;
        EncoderConfig(context).ConfigureEncoder(format, {&file, &lame, ripOutput});
        return WriteAndRead(file, context.state.OutputExtension);
    }

    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;
    AppContext context;
    FakeOptions options;
    int m_count = 0;
};

struct Setting {
    const char *section, *key;
    int value;
};

struct Case {
    const char *name;
    int format;
    std::vector<Setting> settings;
    const char *extension;
    Facts expected; // kbps 0: not checked (VBR, PCM); bits 0: not checked
};

TEST_F(EncoderConfigTest, StoredSettingsReachTheWrittenFile) {
    const Case cases[] = {
        {"MP3 with nothing stored", 0, {}, ".mp3", {44100, 2, 128, 0}},
        {"MP3 mono, 8 kHz, 24 kbit/s", 0,
         {{"mp3", "channel", 0}, {"mp3", "frequency", 0}, {"mp3", "bitrate", 2}}, ".mp3", {8000, 1, 24, 0}},
        {"MP3 48 kHz, 320 kbit/s, joint stereo", 0,
         {{"mp3", "frequency", 8}, {"mp3", "bitrate", 14}, {"mp3", "channel", 2}}, ".mp3", {48000, 2, 320, 0}},
        {"MP3 frequency outside the table", 0, {{"mp3", "frequency", 42}}, ".mp3", {44100, 2, 128, 0}},
        {"WAV with nothing stored", 1, {}, ".wav", {44100, 2, 0, 16}},
        {"WAV best quality", 1, {{"wav", "mode", 1}}, ".wav", {48000, 2, 0, 32}},
        {"WAV custom, first frequency, mono, 8 bits", 1,
         {{"wav", "mode", 2}, {"wav", "frequency", 0}, {"wav", "channel", 0}, {"wav", "bit", 4}}, ".wav",
         {6000, 1, 0, 8}},
        {"WAV custom, last frequency, 16 bits", 1,
         {{"wav", "mode", 2}, {"wav", "frequency", 9}, {"wav", "bit", 5}}, ".wav", {48000, 2, 0, 16}},
        {"WMA with nothing stored is profile 10", 2, {}, ".wma", {44100, 2, 128, 0}},
        {"WMA profile 34, 11 kHz mono", 2, {{"wma", "format", 33}}, ".wma", {11025, 1, 0, 0}},
        {"OGG with nothing stored", 3, {}, ".ogg", {32000, 2, 0, 0}},
        {"OGG quality mode, mono 44.1 kHz", 3,
         {{"ogg", "oggquality", 1}, {"ogg", "quality", 900}, {"ogg", "channel", 0}, {"ogg", "frequency", 8}},
         ".ogg", {44100, 1, 0, 0}},
        {"OGG managed bitrate", 3,
         {{"ogg", "oggvbr", 1}, {"ogg", "min bitrate", 5}, {"ogg", "max bitrate", 12}, {"ogg", "frequency", 9}},
         ".ogg", {48000, 2, 0, 0}},
    };
    for (const Case &c : cases) {
        QFile::remove(store->Path());
        for (const Setting &s : c.settings)
            store->WriteInteger(s.section, s.key, s.value);
        const Facts f = Configure(c.format);
        EXPECT_EQ(context.state.OutputExtension, c.extension) << c.name;
        EXPECT_EQ(f.rate, c.expected.rate) << c.name;
        EXPECT_EQ(f.channels, c.expected.channels) << c.name;
        if (c.expected.kbps) {
            EXPECT_NEAR(f.kbps, c.expected.kbps, 2) << c.name;
        }
        if (c.expected.bits) {
            EXPECT_EQ(f.bits, c.expected.bits) << c.name;
        }
    }
}

TEST_F(EncoderConfigTest, PresetOverridesTheStoredBitrate) {
    store->WriteBool("MP3Prest", "preset", true);
    store->WriteInteger("MP3Prest", "rg_prest", 0); // "Phone"
    store->WriteInteger("mp3", "bitrate", 14);
    const Facts high = Configure(0);
    store->WriteInteger("mp3", "bitrate", 0);
    const Facts low = Configure(0);
    EXPECT_EQ(high.kbps, low.kbps);
    EXPECT_EQ(high.rate, low.rate);
    EXPECT_LT(high.kbps, 320) << "the phone preset is far below the stored 320 kbit/s";
}

TEST_F(EncoderConfigTest, CommandLineOfTheDialogAppliesOnTop) {
    options.commandLine = "-b 64";
    EXPECT_NEAR(Configure(0).kbps, 64, 2);
    options.commandLine.clear();
    EXPECT_NEAR(Configure(0).kbps, 128, 2);
    options.commandLine = "--no-such-option";
    EXPECT_THROW(Configure(0), TunviraError);
}

TEST_F(EncoderConfigTest, UnknownFormatChangesNothing) {
    context.state.OutputExtension = ".wav";
    AudioFile2 file;
    AudioFile2LameEnc lame;
    EncoderConfig(context).ConfigureEncoder(4, {&file, &lame, false});
    EncoderConfig(context).ConfigureEncoder(-1, {&file, &lame, false});
    EXPECT_EQ(context.state.OutputExtension, ".wav");
}

TEST_F(EncoderConfigTest, OggCheckTakesTheDialogsControls) {
    AudioFile2 file;
    QStringList notices;
    auto notice = [&](const QString &m) { notices << m; };
    EncoderConfig config(context);

    // Quality ticked: no check at all, whatever the stored bitrates say.
    store->WriteInteger("ogg", "min bitrate", 14);
    store->WriteInteger("ogg", "max bitrate", 0);
    options.oggQuality = true;
    options.oggVbr = true;
    options.oggChannel = 0;
    options.oggQualityText = "500";
    config.CheckOggSettings(file, notice);
    EXPECT_TRUE(notices.isEmpty());
    Facts f = WriteAndRead(file, ".ogg");
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.rate, 32000);

    // VBR with a minimum above the nominal bitrate cannot be made: a notice, nothing applied.
    options.oggQuality = false;
    options.oggChannel = 1;
    config.CheckOggSettings(file, notice);
    EXPECT_EQ(notices, QStringList{"Incorrect format"});
    f = WriteAndRead(file, ".ogg");
    EXPECT_EQ(f.channels, 1) << "the earlier settings stay";

    // A sound VBR range is applied.
    store->WriteInteger("ogg", "min bitrate", 5);
    store->WriteInteger("ogg", "max bitrate", 12);
    config.CheckOggSettings(file, notice);
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(WriteAndRead(file, ".ogg").channels, 2);

    options.oggQuality = true;
    options.oggQualityText = "";
    try {
        config.CheckOggSettings(file, notice);
        ADD_FAILURE() << "an empty quality must not pass";
    } catch (const TunviraError &e) {
        EXPECT_EQ(e.Message(), "'' is not a valid integer value");
    }
}

TEST_F(EncoderConfigTest, UnreadableOggQualityAbandonsTheRestOfOk) {
    QWidget surface;
    context.options = nullptr;
    AudioFile2 source, output;
    ConvertPane pane(&surface, context, source, output);
    Tfm_setting dialog(context);
    QString error;
    dialog.ShowError = [&](const QString &m) { error = m; };
    dialog.show();
    dialog.scmb->setCurrentIndex(3);
    dialog.ck_ogg_quality->click();
    dialog.edt_ogg_quality->clear();
    dialog.cb_mp3_bitrate->setCurrentIndex(2);
    dialog.btn_ok->click();

    EXPECT_EQ(error, "'' is not a valid integer value");
    EXPECT_TRUE(dialog.isVisible());
    SettingsStore reader(store->Path());
    EXPECT_EQ(reader.ReadInteger("mp3", "bitrate", -1), 2) << "keys before the check are stored";
    EXPECT_EQ(reader.ReadInteger("Format", "mode", -1), -1) << "keys after it are not";
}

} // namespace
