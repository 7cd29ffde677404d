#include "convert/EncoderConfig.h"

#include "core/AppContext.h"
#include "core/TunviraError.h"
#include "engines/suite/AudioFile2.h"
#include "engines/suite/AudioFile2LameEnc.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_settingLive.h"

#include <iterator>

namespace {

// A position outside its table (a hand-edited file) takes the key's default position rather
// than reading past the table.
template <size_t N>
int Pick(const int (&table)[N], int position, int defaultPosition) {
    if (position < 0 || position >= int(N))
        position = defaultPosition;
    return table[position];
}

const SettingsStore &Store(const AppContext &context) {
    // Before the store is opened every key reads as its default.
    static const SettingsStore unopened{QString()};
    return context.settings ? *context.settings : unopened;
}

const QString kOgg = QStringLiteral("ogg");

} // namespace

void EncoderConfig::ConfigureEncoder(int format, const EncoderTarget &target) {
    switch (format) {
    case kOutputMp3:
        ConfigureMp3(target);
        break;
    case kOutputWav:
        ConfigureWav(target);
        break;
    case kOutputWma:
        ConfigureWma(target);
        break;
    case kOutputOgg:
        ConfigureOgg(target);
        break;
    default:
        break;
    }
}

void EncoderConfig::ConfigureMp3(const EncoderTarget &target) {
    using namespace EncoderTables;
    const SettingsStore &s = Store(m_context);
    AudioFile2LameEnc &e = *target.encoder;
    const QString mp3 = QStringLiteral("mp3"), vbr = QStringLiteral("MP3VBR"),
                  filt = QStringLiteral("MP3Filt"), expert = QStringLiteral("MP3Expert"),
                  prest = QStringLiteral("MP3Prest");

    const bool preset = s.ReadBool(prest, QStringLiteral("preset"), false);
    const bool alt = s.ReadBool(prest, QStringLiteral("alt"), false);
    if (!preset && !alt) {
        e.SetWriteVbrHeader(s.ReadBool(vbr, QStringLiteral("vbrck"), true));
        e.SetEnforceMinBitrate(s.ReadBool(vbr, QStringLiteral("semb"), false));
        e.SetCrc(s.ReadBool(expert, QStringLiteral("crc"), false));
        e.SetAllowDiffBlocks(s.ReadBool(expert, QStringLiteral("allow"), false));
        e.SetBitReservoir(s.ReadBool(expert, QStringLiteral("Bit"), true));
        e.SetShortBlocks(s.ReadBool(expert, QStringLiteral("short"), true));
        e.SetStrictIso(s.ReadBool(expert, QStringLiteral("comply"), false));
        e.SetHighpassFrequency(s.ReadBool(filt, QStringLiteral("chHFilt"), false)
                                   ? s.ReadInteger(filt, QStringLiteral("udHFiltF"), 30)
                                   : -1);
        e.SetLowpassFrequency(s.ReadBool(filt, QStringLiteral("chLFilt"), false)
                                  ? s.ReadInteger(filt, QStringLiteral("udLFiltF"), 15160)
                                  : -1);
        e.SetVbrMode(s.ReadInteger(vbr, QStringLiteral("Coding Method"), 0) - 1);
        e.SetAthMode(s.ReadInteger(expert, QStringLiteral("ath"), 0));
        // "Mono" is a channel count, not a mode; the mode set before stays.
        const int channel = s.ReadInteger(mp3, QStringLiteral("channel"), 1);
        if (channel != 0)
            e.SetChannelMode(channel);
        else
            e.SetChannels(1);
        e.SetDeEmphasis(s.ReadInteger(expert, QStringLiteral("de"), 0));
        e.SetQuality(s.ReadInteger(mp3, QStringLiteral("quality"), 5));
        e.SetBitrate(Pick(kBitrates, s.ReadInteger(mp3, QStringLiteral("bitrate"), 9), 9));
        e.SetVbrBitrate(Pick(kBitrates, s.ReadInteger(vbr, QStringLiteral("vbr bitrate"), 9), 9));
        e.SetHighpassWidth(s.ReadInteger(filt, QStringLiteral("udHFiltW"), 5));
        e.SetLowpassWidth(s.ReadInteger(filt, QStringLiteral("udLFiltW"), 750));
        e.SetVbrQuality(s.ReadInteger(vbr, QStringLiteral("vbr quality"), 5));
        e.SetSampleRate(
            Pick(kMp3Frequencies, s.ReadInteger(mp3, QStringLiteral("frequency"), 7), 7));
    } else {
        // The dialog keeps the two exclusive; a store holding both applies both, preset first.
        if (preset)
            e.SetPreset(s.ReadInteger(prest, QStringLiteral("rg_prest"), 0) + 1);
        if (alt)
            e.SetAltPreset(s.ReadInteger(prest, QStringLiteral("rg_alt"), 0) + 1);
    }
    if (m_context.options) {
        const QString commandLine = m_context.options->CommandLine();
        if (!commandLine.isEmpty())
            e.SetCommandLine(commandLine);
    }
    target.file->SetMp3Encoder(target.encoder);
    m_context.state.OutputExtension = QStringLiteral(".mp3");
}

void EncoderConfig::ConfigureWav(const EncoderTarget &target) {
    using namespace EncoderTables;
    const SettingsStore &s = Store(m_context);
    const QString wav = QStringLiteral("wav");
    switch (s.ReadInteger(wav, QStringLiteral("mode"), 0)) {
    case 0:
        target.file->SetWaveFormat(44100, 2, 16);
        break;
    case 1:
        target.file->SetWaveFormat(48000, 2, 32);
        break;
    case 2: {
        const int channel = s.ReadInteger(wav, QStringLiteral("channel"), 1);
        target.file->SetWaveFormat(
            Pick(kWavOggFrequencies, s.ReadInteger(wav, QStringLiteral("frequency"), 7), 7),
            channel == 0 ? 1 : 2, Pick(kWavBits, s.ReadInteger(wav, QStringLiteral("bit"), 1), 1));
        break;
    }
    default:
        break;
    }
    m_context.state.OutputExtension = QStringLiteral(".wav");
}

void EncoderConfig::ConfigureWma(const EncoderTarget &target) {
    if (target.ripOutput)
        target.file->SetBooleanOption(true);
    int position = Store(m_context).ReadInteger(QStringLiteral("wma"), QStringLiteral("format"), 9);
    if (position < 0 || position > 46)
        position = 9;
    target.file->SetWmaProfile(position + 1);
    m_context.state.OutputExtension = QStringLiteral(".wma");
}

void EncoderConfig::ConfigureOgg(const EncoderTarget &target) {
    using namespace EncoderTables;
    const SettingsStore &s = Store(m_context);
    const int rate = Pick(kWavOggFrequencies, s.ReadInteger(kOgg, QStringLiteral("frequency"), 7), 7);
    const int channels = s.ReadInteger(kOgg, QStringLiteral("channel"), 1) == 0 ? 1 : 2;
    const int kbps = Pick(kBitrates, s.ReadInteger(kOgg, QStringLiteral("bitrate"), 9), 9);
    const bool vbr = s.ReadBool(kOgg, QStringLiteral("oggvbr"), false);
    const bool quality = s.ReadBool(kOgg, QStringLiteral("oggquality"), false);
    if (!vbr && !quality)
        target.file->SetOggFormat(rate, channels, kbps, 0, 0, -1);
    if (quality)
        target.file->SetOggFormat(rate, channels, 0, 0, 0,
                                  std::clamp(s.ReadInteger(kOgg, QStringLiteral("quality"), 300), 0, 1000));
    // Minimum and maximum travel as list positions; the writer maps them.
    if (vbr)
        target.file->SetOggFormat(rate, channels, kbps,
                                  s.ReadInteger(kOgg, QStringLiteral("min bitrate"), 9),
                                  s.ReadInteger(kOgg, QStringLiteral("max bitrate"), 9), -1);
    m_context.state.OutputExtension = QStringLiteral(".ogg");
}

void EncoderConfig::CheckOggSettings(AudioFile2 &file,
                                     const std::function<void(const QString &)> &notice) {
    using namespace EncoderTables;
    const SettingsStore &s = Store(m_context);
    const LiveOptions *o = m_context.options;
    const int rate = Pick(kWavOggFrequencies, s.ReadInteger(kOgg, QStringLiteral("frequency"), 7), 7);
    const int channelPosition =
        o ? o->OggChannelPosition() : s.ReadInteger(kOgg, QStringLiteral("channel"), 1);
    const int channels = channelPosition == 0 ? 1 : 2;
    const bool quality = o ? o->OggQuality() : s.ReadBool(kOgg, QStringLiteral("oggquality"), false);
    const bool vbr = o ? o->OggVbr() : s.ReadBool(kOgg, QStringLiteral("oggvbr"), false);

    if (quality) {
        const QString text = o ? o->OggQualityText()
                               : QString::number(s.ReadInteger(kOgg, QStringLiteral("quality"), 300));
        bool ok = false;
        const int q = text.trimmed().toInt(&ok);
        if (!ok)
            throw TunviraError(QStringLiteral("'%1' is not a valid integer value").arg(text));
        file.SetOggFormat(rate, channels, 0, 0, 0, std::clamp(q, 0, 1000));
        return;
    }
    const int kbps = Pick(kBitrates, s.ReadInteger(kOgg, QStringLiteral("bitrate"), 9), 9);
    const int minimum = vbr ? s.ReadInteger(kOgg, QStringLiteral("min bitrate"), 9) : 0;
    const int maximum = vbr ? s.ReadInteger(kOgg, QStringLiteral("max bitrate"), 9) : 0;
    if (!file.CheckOggFormat(rate, channels, kbps, minimum, maximum)) {
        if (notice)
            notice(QStringLiteral("Incorrect format"));
        return;
    }
    file.SetOggFormat(rate, channels, kbps, minimum, maximum, -1);
}
