/*
 * Collects MP3 encoder settings as an ordered list of option and value pairs, plus the command
 * line text they may have come from. The setters and SetCommandLine all store through Put, which
 * keeps one entry per option. AudioFile2 reads the result through Values() when it creates an MP3
 * file.
 */
#include "engines/suite/AudioFile2LameEnc.h"

#include "engines/suite/LameSetup.h"

#include <algorithm>

struct AudioFile2LameEnc::Impl {
    Settings settings;
};

AudioFile2LameEnc::AudioFile2LameEnc(QObject *parent) : QObject(parent), d(new Impl) {}
AudioFile2LameEnc::~AudioFile2LameEnc() = default;

// Returns the live settings, not a copy: later setter calls show through the reference, which must
// not outlive this object.
const AudioFile2LameEnc::Settings &AudioFile2LameEnc::Values() const { return d->settings; }

// Setting an option again moves it to the end of the list. Bitrate 128, Quality 2, Bitrate 192
// leaves Quality 2, Bitrate 192.
void AudioFile2LameEnc::Put(Op op, int value) {
    auto &ops = d->settings.ops;
    ops.erase(std::remove_if(ops.begin(), ops.end(), [op](const auto &e) { return e.first == op; }),
              ops.end());
    ops.emplace_back(op, value);
}

void AudioFile2LameEnc::SetCommandLine(const QString &commandLine) {
    // Parse everything first, so a bad option leaves the settings untouched.
    const auto parsed = ParseLameCommandLine(commandLine);
    // Options named on the command line replace their earlier values; the others stay set. If one
    // occurs twice, the last wins.
    for (const auto &[op, value] : parsed)
        Put(op, value);
    d->settings.commandLine = commandLine;
}

void AudioFile2LameEnc::SetPreset(int preset) { Put(Op::Preset, preset); }
void AudioFile2LameEnc::SetAltPreset(int preset) { Put(Op::AltPreset, preset); }
void AudioFile2LameEnc::SetBitrate(int kbps) { Put(Op::Bitrate, kbps); }
// Stored as the maximum bit rate, separate from SetBitrate's entry, so both can be set together.
void AudioFile2LameEnc::SetVbrBitrate(int kbps) { Put(Op::MaxBitrate, kbps); }
void AudioFile2LameEnc::SetVbrQuality(int quality) { Put(Op::VbrQuality, quality); }
void AudioFile2LameEnc::SetVbrMode(int mode) { Put(Op::VbrMode, mode); }
void AudioFile2LameEnc::SetChannelMode(int mode) { Put(Op::ChannelMode, mode); }
void AudioFile2LameEnc::SetChannels(int channels) { Put(Op::Channels, channels); }
void AudioFile2LameEnc::SetSampleRate(int hz) { Put(Op::SampleRate, hz); }
void AudioFile2LameEnc::SetQuality(int quality) { Put(Op::Quality, quality); }
// Switches are stored as 1 or 0; switching one off still leaves an entry, unlike never setting it.
void AudioFile2LameEnc::SetWriteVbrHeader(bool on) { Put(Op::WriteVbrHeader, on); }
void AudioFile2LameEnc::SetBitReservoir(bool on) { Put(Op::BitReservoir, on); }
void AudioFile2LameEnc::SetAllowDiffBlocks(bool on) { Put(Op::AllowDiffBlocks, on); }
void AudioFile2LameEnc::SetShortBlocks(bool on) { Put(Op::ShortBlocks, on); }
void AudioFile2LameEnc::SetDeEmphasis(int mode) { Put(Op::DeEmphasis, mode); }
void AudioFile2LameEnc::SetStrictIso(bool on) { Put(Op::StrictIso, on); }
void AudioFile2LameEnc::SetEnforceMinBitrate(bool on) { Put(Op::EnforceMinBitrate, on); }
void AudioFile2LameEnc::SetAthMode(int mode) { Put(Op::AthMode, mode); }
void AudioFile2LameEnc::SetLowpassFrequency(int hz) { Put(Op::LowpassFrequency, hz); }
void AudioFile2LameEnc::SetHighpassFrequency(int hz) { Put(Op::HighpassFrequency, hz); }
void AudioFile2LameEnc::SetLowpassWidth(int hz) { Put(Op::LowpassWidth, hz); }
void AudioFile2LameEnc::SetHighpassWidth(int hz) { Put(Op::HighpassWidth, hz); }
void AudioFile2LameEnc::SetCrc(bool on) { Put(Op::Crc, on); }
