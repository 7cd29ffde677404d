#pragma once

#include <QStringList>

// The entries of the Options dialog's lists, in the order whose positions the settings store
// keeps. The encoder maps the same positions to values, so an entry is never reordered.
namespace Tfm_settingLists {

inline QStringList Mp3Frequencies() {
    return {"8000 Hz",  "11025 Hz", "12000 Hz", "16000 Hz", "22050 Hz",
            "24000 Hz", "32000 Hz", "44100 Hz", "48000 Hz"};
}

inline QStringList Mp3Channels() {
    return {"Mono", "Stereo", "Joint Stereo", "Forced Joint Stereo", "Dual Channels"};
}

inline QStringList Bitrates() {
    return {"8 Kbps",   "16 Kbps",  "24 Kbps",  "32 Kbps",  "48 Kbps",
            "64 Kbps",  "80 Kbps",  "96 Kbps",  "112 Kbps", "128 Kbps",
            "160 Kbps", "192 Kbps", "224 Kbps", "256 Kbps", "320 Kbps"};
}

inline QStringList VbrCodingMethods() { return {"None", "Default", "Old", "New", "MTRH"}; }

inline QStringList AthModes() {
    return {"default", "only", "disabled", "only for short blocks"};
}

inline QStringList DeEmphasisModes() { return {"default", "0/15 microseconds", "citt j.17"}; }

inline QStringList Presets() {
    return {"Phone", "SW", "AM", "FM", "Voice", "Radio", "Type", "HiFi", "CD", "Studio", "R3Mix"};
}

inline QStringList AltPresets() {
    return {"Fast Standard", "Standard", "Fast Extreme", "Extrene", "Insane"};
}

inline QStringList WavModes() {
    return {"CD quality WAV format.", "Best good quality WAV format.", "Custom WAV format."};
}

inline QStringList WavFrequencies() {
    return {"6000Hz",   "8000 Hz",  "11025 Hz", "12000 Hz", "16000 Hz",
            "22050 Hz", "24000 Hz", "32000 Hz", "44100 Hz", "48000 Hz"};
}

inline QStringList OggFrequencies() {
    return {"6000 Hz",  "8000 Hz",  "11025 Hz", "12000 Hz", "16000 Hz",
            "22050 Hz", "24000 Hz", "32000 Hz", "44100 Hz", "48000 Hz"};
}

inline QStringList WavBits() {
    return {"2 bps", "3 bps", "4 bps", "5 bps", "8 bps", "16 bps", "32 bps"};
}

inline QStringList MonoStereo() { return {"Mono", "Stereo"}; }

// Profile number = position + 1; what a number means belongs to the WMA writer.
inline QStringList WmaProfiles() {
    return {"WMA9 48KHz, 192Kbps, Stereo, CBR",   "WMA9 48KHz, 160Kbps, Stereo, CBR",
            "WMA9 48KHz, 128Kbps, Stereo, CBR",   "WMA9 48KHz, 96Kbps, Stereo, CBR",
            "WMA9 48KHz, 64Kbps, Stereo, CBR",    "WMA9 44KHz, 320Kbps, Stereo, CBR",
            "WMA9 44KHz, 256Kbps, Stereo, CBR",   "WMA9 44KHz, 192Kbps, Stereo, CBR",
            "WMA9 44KHz, 160Kbps, Stereo, CBR",   "WMA9 44KHz, 128Kbps, Stereo, CBR",
            "WMA9 44KHz, 96Kbps, Stereo, CBR",    "WMA9 44KHz, 80Kbps, Stereo, CBR",
            "WMA9 44KHz, 64Kbps, Stereo, CBR",    "WMA9 44KHz, 48Kbps, Stereo, CBR",
            "WMA9 44KHz, 32Kbps, Stereo, CBR",    "WMA9 44KHz, 48Kbps, Mono, CBR",
            "WMA9 44KHz, 32Kbps, Mono, CBR",      "WMA9 44KHz, 20Kbps, Mono, CBR",
            "WMA9 32KHz, 48Kbps, Stereo, CBR",    "WMA9 32KHz, 40Kbps, Stereo, CBR",
            "WMA9 32KHz, 32Kbps, Stereo, CBR",    "WMA9 32KHz, 20Kbps, Mono, CBR",
            "WMA9 32KHz, 32Kbps, Stereo, CBR",    "WMA9 32KHz, 22Kbps, Stereo, CBR",
            "WMA9 22KHz, 20Kbps, Stereo, CBR",    "WMA9 22KHz, 20Kbps, Mono, CBR",
            "WMA9 22KHz, 16Kbps, Mono, CBR",      "WMA9 16KHz, 20Kbps, Stereo, CBR",
            "WMA9 16KHz, 16Kbps, Stereo, CBR",    "WMA9 16KHz, 16Kbps, Mono, CBR",
            "WMA9 16KHz, 12Kbps, Mono, CBR",      "WMA9 16KHz, 10Kbps, Mono, CBR",
            "WMA9 11KHz, 10Kbps, Mono, CBR",      "WMA9 11KHz, 8Kbps, Mono, CBR",
            "WMA9 8KHz,  12Kbps, Stereo, CBR",    "WMA9 8KHz,  8Kbps, Mono, CBR",
            "WMA9 8KHz,  6Kbps, Mono, CBR",       "WMA9 8KHz,  5Kbps, Mono, CBR",
            "WMA9 48KHz, Stereo, VBR Quality 98", "WMA9 48KHz, Stereo, VBR Quality 90",
            "WMA9 44KHz, Stereo, VBR Quality 98", "WMA9 44KHz, Stereo, VBR Quality 90",
            "WMA9 44KHz, Stereo, VBR Quality 75", "WMA9 44KHz, Stereo, VBR Quality 50",
            "WMA9 44KHz, Stereo, VBR Quality 25", "WMA9 44KHz, Stereo, VBR Quality 10",
            "WMA9 44KHz, Stereo, Lossless"};
}

inline QStringList OutFormats() { return {"MP3", "WAV", "WMA", "OGG"}; }

inline QStringList RecordNaming() { return {"From Station name", "From Genre", "From Datetime"}; }

inline QStringList RipperNaming() { return {"<None>", "<Artist>", "<Album>"}; }

// CDDB servers answering today. The stored value is the position, so new hosts go at the end.
inline QStringList FreeDbSites() {
    return {"gnudb.gnudb.org", "www.gnudb.org", "gnudb.org", "freedb.dbpoweramp.com",
            "freedb.freac.org"};
}

} // namespace Tfm_settingLists
