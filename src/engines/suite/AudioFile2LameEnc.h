#pragma once

#include <QObject>
#include <QString>
#include <memory>

// MP3 encoder settings handed to AudioFile2::SetMp3Encoder. Every setter maps onto a LAME
// setting; SetCommandLine takes LAME-style options and throws TunviraError naming an option
// it does not know. Frequencies in Hz, bitrates in kbit/s.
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

    // The settings as plain values, read by AudioFile2 when it creates an MP3 file.
    struct Settings;
    const Settings &Values() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
