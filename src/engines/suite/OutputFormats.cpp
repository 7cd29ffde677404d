/*
 * Turns profile numbers and raw format values into the parameters an encoder needs, using fixed
 * tables and no changing state. WMA profiles are looked up, Ogg limits are converted from list
 * positions, and WAV sample sizes select a codec. Only the WAV path can report a failure; the
 * others clamp or pass values on.
 */
#include "engines/suite/OutputFormats.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/samplefmt.h>
}

namespace OutputFormats {

namespace {

// Index = profile number - 1.
constexpr WmaProfile kWmaProfiles[kWmaProfileCount] = {
    {48000, 2, 192}, {48000, 2, 160}, {48000, 2, 128}, {48000, 2, 96}, {48000, 2, 64},   // 1-5
    {44100, 2, 320}, {44100, 2, 256}, {44100, 2, 192}, {44100, 2, 160}, {44100, 2, 128}, // 6-10
    {44100, 2, 96},  {44100, 2, 80},  {44100, 2, 64},  {44100, 2, 48},  {44100, 2, 32},  // 11-15
    {44100, 1, 48},  {44100, 1, 32},  {44100, 1, 20},                                    // 16-18
    {32000, 2, 48},  {32000, 2, 40},  {32000, 2, 32},  {32000, 1, 20}, {32000, 2, 32},   // 19-23
    {32000, 2, 22},  {22050, 2, 20},  {22050, 1, 20},  {22050, 1, 16},                   // 24-27
    {16000, 2, 20},  {16000, 2, 16},  {16000, 1, 16},  {16000, 1, 12}, {16000, 1, 10},   // 28-32
    {11025, 1, 10},  {11025, 1, 8},   {8000, 2, 12},   {8000, 1, 8},   {8000, 1, 6},     // 33-37
    {8000, 1, 5},                                                                        // 38
    {48000, 2, 192}, {48000, 2, 160},                   // 39-40 VBR quality 98, 90
    {44100, 2, 192}, {44100, 2, 160}, {44100, 2, 128},  // 41-43 VBR quality 98, 90, 75
    {44100, 2, 96},  {44100, 2, 64},  {44100, 2, 48},   // 44-46 VBR quality 50, 25, 10
    {44100, 2, 320},                                    // 47 lossless: the codec's best
};

// FFmpeg's WMA encoder works from 24 kbit/s up; lower profiles are written at that floor.
constexpr int kWmaMinKbps = 24;

// Stored settings refer to these by position, so the order must not change.
constexpr int kOggBitrates[15] = {8, 16, 24, 32, 48, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

} // namespace

// 0 gives profile 1 and 99 gives profile 47. The reference points into a constant table and stays
// valid.
const WmaProfile &Wma(int profile) { return kWmaProfiles[std::clamp(profile, 1, kWmaProfileCount) - 1]; }

// Profile 18 is listed with 20 kbit/s and gives 24000; profile 1 gives 192000.
int64_t WmaBitRate(int profile) { return int64_t(std::max(Wma(profile).kbps, kWmaMinKbps)) * 1000; }

// 9 gives 128, while 192 stays 192. Small numbers are always positions: 8 means 112 kbit/s, not 8.
int OggKbps(int value) { return value >= 0 && value <= 14 ? kOggBitrates[value] : value; }

VorbisFormat ToVorbis(const OggFormat &f) {
    VorbisFormat v;
    v.rate = f.rate;
    v.channels = f.channels;
    v.kbps = f.kbps;
    // Any negative quality becomes -1, which selects bitrate control; values above 1000 are cut to
    // 1000.
    v.quality = f.quality >= 0 ? std::min(f.quality, 1000) : -1;
    // Tested before conversion because 0 is also a list position. With minimum 0 and maximum 9 the
    // limits become 8 and 128 kbit/s; with both 0 they keep VorbisFormat's defaults.
    if (f.minKbps != 0 || f.maxKbps != 0) {
        v.minKbps = OggKbps(f.minKbps);
        v.maxKbps = OggKbps(f.maxKbps);
    }
    return v;
}

// Has to list the same sizes as the switch in WavTarget.
bool WavBitsAllowed(int bits) {
    static constexpr int kBits[] = {2, 3, 4, 5, 8, 16, 24, 32};
    return std::find(std::begin(kBits), std::end(kBits), bits) != std::end(kBits);
}

bool WavTarget(const WavFormat &wav, FfmpegTarget *t, QString *error) {
    *t = FfmpegTarget{};
    t->muxer = "wav";
    t->sampleFormat = AV_SAMPLE_FMT_S16;
    AVCodecID id = AV_CODEC_ID_NONE;
    switch (wav.bits) {
    case 8: id = AV_CODEC_ID_PCM_U8; t->sampleFormat = AV_SAMPLE_FMT_U8; break;
    case 16: id = AV_CODEC_ID_PCM_S16LE; break;
    // FFmpeg has no packed 24-bit sample format, so the samples travel in 32 bits and rawBits
    // gives the real depth.
    case 24: id = AV_CODEC_ID_PCM_S24LE; t->sampleFormat = AV_SAMPLE_FMT_S32; t->rawBits = 24; break;
    case 32: id = AV_CODEC_ID_PCM_S32LE; t->sampleFormat = AV_SAMPLE_FMT_S32; break;
    case 2: case 3: case 4: case 5: id = AV_CODEC_ID_ADPCM_G726; break;
    default: break;
    }
    if (id == AV_CODEC_ID_NONE) {
        *error = QStringLiteral("WAV files cannot be written with %1 bits per sample.").arg(wav.bits);
        return false;
    }
    t->codecId = id;
    // Only 2 to 5 bits get here. The rate and channels asked for are replaced, and 4 bits at 8000
    // Hz gives 32000 bit/s.
    if (wav.bits <= 5) {
        t->rate = 8000;
        t->channels = 1;
        t->bitRate = int64_t(wav.bits) * t->rate;
    } else {
        // For PCM the bitrate stays 0, as it follows from rate, channels and sample size.
        t->rate = wav.rate;
        t->channels = wav.channels;
    }
    return true;
}

// Cannot fail, since Wma clamps the number. The WMA encoder takes planar float samples.
FfmpegTarget WmaTarget(int profile) {
    FfmpegTarget t;
    t.muxer = "asf";
    t.codecId = AV_CODEC_ID_WMAV2;
    t.sampleFormat = AV_SAMPLE_FMT_FLTP;
    t.rate = Wma(profile).rate;
    t.channels = Wma(profile).channels;
    t.bitRate = WmaBitRate(profile);
    return t;
}

} // namespace OutputFormats
