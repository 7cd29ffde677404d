#pragma once

#include "engines/suite/VorbisWriter.h"

#include <QString>
#include <cstdint>

// What each output setting of AudioFile2 produces.
//
// WAV (SetWaveFormat rate, channels, bits), RIFF WAVE container:
//   bits 8  -> unsigned 8-bit PCM          bits 16 -> signed 16-bit PCM
//   bits 24 -> signed 24-bit PCM           bits 32 -> signed 32-bit PCM
//   bits 2, 3, 4, 5 -> G.726 ADPCM with that many bits per sample, at 8000 Hz mono
//                      (16, 24, 32, 40 kbit/s; the codec's only standard form, so the rate
//                      and channels asked for are replaced)
//   any other bits value -> the file cannot be created (error state set)
//
// WMA (SetWmaProfile 1..47): Windows Media Audio 2 in an ASF container, constant bitrate, at
// the rate and channels of the profile table. The VBR and lossless profiles have no
// counterpart in that codec; they become the constant bitrate that matches their quality. The
// encoder's floor is 24 kbit/s, so profiles below it (15, 17, 18, 21-38) are written at
// 24 kbit/s.
//
// OGG (SetOggFormat rate, channels, kbps, minimum, maximum, quality): Vorbis in Ogg, written
// by VorbisWriter (libvorbisenc and libogg).
//   quality 0..1000 (not -1)  -> quality VBR, Vorbis quality = quality / 1000 (0.0 .. 1.0);
//                                the bitrates are ignored
//   quality -1, min = max = 0 -> average bitrate around kbps, no hard limits
//   quality -1, min or max set -> managed bitrate between minimum and maximum around kbps
//   Minimum and maximum of 0..14 are positions in the bitrate list 8, 16, 24, 32, 48, 64, 80,
//   96, 112, 128, 160, 192, 224, 256, 320 kbit/s (as the options store them); larger values
//   are taken as kbit/s.
//
// MP3: LAME with the settings of the AudioFile2LameEnc handed to SetMp3Encoder (LAME's
// defaults without one: 128 kbit/s CBR at the input's rate when MPEG allows it).
namespace OutputFormats {

struct WmaProfile {
    int rate, channels, kbps;
};
constexpr int kWmaProfileCount = 47;
// Profile 1..47; a number outside is clamped.
const WmaProfile &Wma(int profile);
// The bitrate the WMA encoder is given for a profile, in bit/s (never below its floor).
int64_t WmaBitRate(int profile);

struct OggFormat {
    int rate = 44100, channels = 2, kbps = 128, minKbps = 0, maxKbps = 0, quality = -1;
};
// A stored minimum or maximum (a list position 0..14, or kbit/s) as kbit/s.
int OggKbps(int value);
// The encoder settings of an OGG format; either limit set makes both hard limits.
VorbisFormat ToVorbis(const OggFormat &format);

struct WavFormat {
    int rate = 44100, channels = 2, bits = 16;
};
bool WavBitsAllowed(int bits);

// How FFmpeg writes a WAV or WMA file: container, codec and the encoder's format.
// Codec and sample format are FFmpeg's enum values.
struct FfmpegTarget {
    const char *muxer = nullptr;
    int codecId = 0;
    int sampleFormat = 0;
    int rawBits = 0;     // bits_per_raw_sample when the codec needs it, else 0
    int rate = 0, channels = 0;
    int64_t bitRate = 0; // 0 = the codec's own
};
// False with `error` set when the WAV bits have no codec.
bool WavTarget(const WavFormat &wav, FfmpegTarget *target, QString *error);
FfmpegTarget WmaTarget(int profile);

} // namespace OutputFormats
