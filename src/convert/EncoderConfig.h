#pragma once

#include <QString>
#include <functional>

class AudioFile2;
class AudioFile2LameEnc;
struct AppContext;

// The four output formats, in the order of the "Out Format:" list, the "set" "out_formt" key
// and the converter's and ripper's menu entries.
enum OutputFormat { kOutputMp3 = 0, kOutputWav = 1, kOutputWma = 2, kOutputOgg = 3 };

// Where a configuration goes: the audio-file object that will write and the MP3 settings it
// is handed. The rip output also gets the boolean option before a WMA profile.
struct EncoderTarget {
    AudioFile2 *file = nullptr;
    AudioFile2LameEnc *encoder = nullptr;
    bool ripOutput = false;
};

// Value tables: list position -> value passed to the writer.
namespace EncoderTables {
inline constexpr int kMp3Frequencies[] = {8000, 11025, 12000, 16000, 22050,
                                          24000, 32000, 44100, 48000};
inline constexpr int kWavOggFrequencies[] = {6000,  8000,  11025, 12000, 16000,
                                             22050, 24000, 32000, 44100, 48000};
inline constexpr int kBitrates[] = {8, 16, 24, 32, 48, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
inline constexpr int kWavBits[] = {2, 3, 4, 5, 8, 16, 32};
} // namespace EncoderTables

// Turns the stored encoder settings into writer settings. The store is read at every call, so
// a setting saved in the Options dialog applies to the next file; the command line and the
// OGG check's controls come from the dialog's live controls (context.options).
// User-interface thread only. A value the writer refuses throws TunviraError.
class EncoderConfig {
public:
    explicit EncoderConfig(AppContext &context) : m_context(context) {}

    // Configures `target` for `format` and sets context.state.OutputExtension. A format
    // outside 0..3 changes nothing.
    void ConfigureEncoder(int format, const EncoderTarget &target);

    // Checks and applies the OGG settings on `file` (the object recordings are written with).
    // An OGG setting the writer cannot make is reported through `notice` ("Incorrect format")
    // and changes nothing; a quality edit that holds no number throws TunviraError.
    void CheckOggSettings(AudioFile2 &file, const std::function<void(const QString &)> &notice);

private:
    void ConfigureMp3(const EncoderTarget &target);
    void ConfigureWav(const EncoderTarget &target);
    void ConfigureWma(const EncoderTarget &target);
    void ConfigureOgg(const EncoderTarget &target);

    AppContext &m_context;
};
