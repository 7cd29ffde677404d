#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

// MP3 encoder settings handed to AudioFile2::SetMp3Encoder. Every setter maps onto a LAME
// setting; SetCommandLine takes LAME-style options and throws TunviraError naming an option
// it does not know. Frequencies in Hz, bitrates in kbit/s.
//
// Settings are kept as an ordered list of operations and replayed on LAME in that order when
// a file is created, so a preset given after single settings overrides them and single settings
// given after a preset refine it, the same way LAME's own command line behaves. Setting a value
// again moves it to the end of the list.
//
// Values the setters take:
//   SetPreset 1..11: Phone, SW, AM, FM, Voice, Radio, Tape, HiFi, CD, Studio, R3Mix
//   SetAltPreset 1..5: fast standard, standard, fast extreme, extreme, insane
//   SetVbrMode: -1 CBR, 0 default VBR, 1 old VBR (rh), 2 new VBR (mtrh), 3 mtrh, 4 ABR
//   SetBitrate: CBR bitrate and VBR/ABR minimum; SetVbrBitrate: VBR maximum and ABR mean
//   SetChannelMode: 0 mono, 1 stereo, 2 joint stereo, 3 forced joint (M/S), 4 dual channel
//   SetChannels: 1 mono (downmixed), 2 keeps the channel mode
//   SetDeEmphasis: 0 none, 1 50/15 microseconds, 2 CCITT J.17
//   SetAthMode: 0 default, 1 ATH only, 2 ATH disabled, 3 ATH only for short blocks
//   SetLowpassFrequency/SetHighpassFrequency: Hz; 0 or less lets LAME choose
//   SetLowpassWidth/SetHighpassWidth: Hz; less than 0 lets LAME choose
class AudioFile2LameEnc : public QObject {
    Q_OBJECT
public:
    explicit AudioFile2LameEnc(QObject *parent = nullptr);
    ~AudioFile2LameEnc() override;

    void SetCommandLine(const QString &commandLine);
    void SetPreset(int preset);
    void SetAltPreset(int preset);
    void SetBitrate(int kbps);
    void SetVbrBitrate(int kbps);
    void SetVbrQuality(int quality);
    void SetVbrMode(int mode);
    void SetChannelMode(int mode);
    void SetChannels(int channels);
    void SetSampleRate(int hz);
    void SetQuality(int quality);
    void SetWriteVbrHeader(bool on);
    void SetBitReservoir(bool on);
    void SetAllowDiffBlocks(bool on);
    void SetShortBlocks(bool on);
    void SetDeEmphasis(int mode);
    void SetStrictIso(bool on);
    void SetEnforceMinBitrate(bool on);
    void SetAthMode(int mode);
    void SetLowpassFrequency(int hz);
    void SetHighpassFrequency(int hz);
    void SetLowpassWidth(int hz);
    void SetHighpassWidth(int hz);
    void SetCrc(bool on);

    // One LAME operation; the values are as the setters above take them, except where noted
    // in LameSetup.cpp for operations only the command line reaches.
    enum class Op {
        Preset, AltPreset, LamePreset, Bitrate, MaxBitrate, AbrBitrate, VbrQuality, VbrMode,
        ChannelMode, Channels, SampleRate, Quality, WriteVbrHeader, BitReservoir,
        AllowDiffBlocks, ShortBlocks, ForceShortBlocks, DeEmphasis, StrictIso,
        EnforceMinBitrate, AthMode, AthType, LowpassFrequency, HighpassFrequency, LowpassWidth,
        HighpassWidth, Crc, Copyright, Original, CompressionRatio, ScalePercent, ReplayGain,
        Temporal,
    };
    struct Settings {
        std::vector<std::pair<Op, int>> ops; // in the order they are replayed
        QString commandLine;                 // last text given to SetCommandLine
    };
    const Settings &Values() const;

private:
    void Put(Op op, int value);
    struct Impl;
    std::unique_ptr<Impl> d;
};
