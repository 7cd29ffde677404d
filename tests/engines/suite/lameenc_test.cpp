// AudioFile2LameEnc: setters and command-line options land on the LAME settings they name, in
// the order given, and bad options are refused by name.
#include "core/TunviraError.h"
#include "engines/suite/AudioFile2LameEnc.h"
#include "engines/suite/LameSetup.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using LamePtr = std::unique_ptr<lame_global_flags, int (*)(lame_t)>;

// LAME configured from the settings for 44.1 kHz stereo input, parameters initialised.
LamePtr Configure(const AudioFile2LameEnc &enc) {
    // The input format is set first, then the stored settings, and lame_init_params comes last
    // because it works out the final parameters from them. The getters in the tests therefore see
    // what LAME settled on, not just what was passed in. The handle is closed by its deleter.
    LamePtr l(lame_init(), lame_close);
    lame_set_in_samplerate(l.get(), 44100);
    lame_set_num_channels(l.get(), 2);
    EXPECT_TRUE(ApplyLameSettings(l.get(), enc.Values()).isEmpty());
    EXPECT_GE(lame_init_params(l.get()), 0);
    return l;
}

TEST(LameSettings, SettersReachLame) {
    AudioFile2LameEnc enc;
    // With a variable bitrate mode selected, this value becomes LAME's minimum and the one from
    // SetVbrBitrate its maximum, here 96 and 256.
    enc.SetBitrate(96);
    enc.SetVbrBitrate(256);
    enc.SetVbrMode(1);
    enc.SetVbrQuality(3);
    // Mode 3 is joint stereo with mid/side forced on every frame, so it sets two LAME fields, both
    // checked below.
    enc.SetChannelMode(3);
    enc.SetSampleRate(32000);
    enc.SetQuality(2);
    enc.SetWriteVbrHeader(false);
    // LAME's switches for the reservoir and short blocks are negative, so false here must arrive
    // as 1 there.
    enc.SetBitReservoir(false);
    enc.SetShortBlocks(false);
    // The setter's numbering differs from LAME's: 2 here becomes emphasis 3, since 2 is a reserved
    // value in the MPEG audio header.
    enc.SetDeEmphasis(2);
    enc.SetStrictIso(true);
    enc.SetEnforceMinBitrate(true);
    enc.SetAthMode(2);
    enc.SetLowpassFrequency(14000);
    enc.SetHighpassFrequency(100);
    enc.SetCrc(true);
    const auto l = Configure(enc);
    EXPECT_EQ(lame_get_VBR(l.get()), vbr_rh);
    EXPECT_EQ(lame_get_VBR_min_bitrate_kbps(l.get()), 96);
    EXPECT_EQ(lame_get_VBR_max_bitrate_kbps(l.get()), 256);
    EXPECT_EQ(lame_get_VBR_q(l.get()), 3);
    EXPECT_EQ(lame_get_mode(l.get()), JOINT_STEREO);
    EXPECT_EQ(lame_get_force_ms(l.get()), 1);
    EXPECT_EQ(lame_get_out_samplerate(l.get()), 32000);
    EXPECT_EQ(lame_get_bWriteVbrTag(l.get()), 0);
    EXPECT_EQ(lame_get_disable_reservoir(l.get()), 1);
    EXPECT_EQ(lame_get_no_short_blocks(l.get()), 1);
    EXPECT_EQ(lame_get_emphasis(l.get()), 3);
    EXPECT_EQ(lame_get_strict_ISO(l.get()), 1);
    EXPECT_EQ(lame_get_VBR_hard_min(l.get()), 1);
    EXPECT_EQ(lame_get_noATH(l.get()), 1);
    EXPECT_EQ(lame_get_lowpassfreq(l.get()), 14000);
    EXPECT_EQ(lame_get_highpassfreq(l.get()), 100);
    EXPECT_EQ(lame_get_error_protection(l.get()), 1);
}

TEST(LameSettings, MonoChannelsAndCbrBitrate) {
    AudioFile2LameEnc enc;
    // With -1 VBR is off, and SetBitrate gives the constant bitrate instead of a minimum.
    enc.SetVbrMode(-1);
    enc.SetBitrate(64);
    // One output channel selects mono although Configure declares stereo input.
    enc.SetChannels(1);
    const auto l = Configure(enc);
    EXPECT_EQ(lame_get_VBR(l.get()), vbr_off);
    EXPECT_EQ(lame_get_brate(l.get()), 64);
    EXPECT_EQ(lame_get_mode(l.get()), MONO);
}

TEST(LameSettings, LaterSettingsRefineAPresetAndAPresetOverridesEarlierOnes) {
    AudioFile2LameEnc enc;
    enc.SetBitrate(320);
    enc.SetPreset(1); // Phone: 16 kbit/s mono at 8 kHz, set after the bitrate
    auto l = Configure(enc);
    EXPECT_EQ(lame_get_brate(l.get()), 16);
    EXPECT_EQ(lame_get_mode(l.get()), MONO);
    EXPECT_EQ(lame_get_out_samplerate(l.get()), 8000);

    // The settings are replayed in the order they were made, now 320, the preset, then 24.
    // Configure starts from a new LAME handle each time, so nothing is left over from the first
    // run.
    enc.SetBitrate(24); // after the preset: wins
    l = Configure(enc);
    EXPECT_EQ(lame_get_brate(l.get()), 24);
}

TEST(LameCommandLine, OptionsMapOntoLame) {
    AudioFile2LameEnc enc;
    // Mixes the accepted spellings: values attached (-V2, -q0) and separate (-b 112). Frequencies
    // are in kHz, so 15.5 must arrive as 15500 Hz and 48 as 48000.
    enc.SetCommandLine("-b 112 -B 192 -V2 --vbr-new -q0 -ms --resample 48 --lowpass 15.5 "
                       "--highpass 0.2 --lowpass-width 1 -e c --strictly-enforce-ISO -p -F -t --nores");
    auto l = Configure(enc);
    EXPECT_EQ(lame_get_VBR(l.get()), vbr_mtrh);
    EXPECT_EQ(lame_get_VBR_q(l.get()), 2);
    EXPECT_EQ(lame_get_VBR_min_bitrate_kbps(l.get()), 112);
    EXPECT_EQ(lame_get_VBR_max_bitrate_kbps(l.get()), 192);
    EXPECT_EQ(lame_get_quality(l.get()), 0);
    EXPECT_EQ(lame_get_mode(l.get()), STEREO);
    EXPECT_EQ(lame_get_out_samplerate(l.get()), 48000);
    EXPECT_EQ(lame_get_lowpassfreq(l.get()), 15500);
    EXPECT_EQ(lame_get_highpassfreq(l.get()), 200);
    EXPECT_EQ(lame_get_emphasis(l.get()), 3);
    EXPECT_EQ(lame_get_strict_ISO(l.get()), 1);
    EXPECT_EQ(lame_get_error_protection(l.get()), 1);
    EXPECT_EQ(lame_get_VBR_hard_min(l.get()), 1);
    EXPECT_EQ(lame_get_bWriteVbrTag(l.get()), 0);
    EXPECT_EQ(lame_get_disable_reservoir(l.get()), 1);

    AudioFile2LameEnc abr;
    abr.SetCommandLine("--abr 160 -h -mj --athonly");
    // Assigning the new handle closes the previous one, so values read from here on belong to this
    // command line.
    l = Configure(abr);
    EXPECT_EQ(lame_get_VBR(l.get()), vbr_abr);
    EXPECT_EQ(lame_get_VBR_mean_bitrate_kbps(l.get()), 160);
    EXPECT_EQ(lame_get_quality(l.get()), 2);
    EXPECT_EQ(lame_get_mode(l.get()), JOINT_STEREO);
    EXPECT_EQ(lame_get_ATHonly(l.get()), 1);

    AudioFile2LameEnc preset;
    // A word may stand before the preset's name. Just the fact that VBR is on is checked, not the
    // values the preset picks.
    preset.SetCommandLine("--preset fast extreme");
    l = Configure(preset);
    EXPECT_NE(lame_get_VBR(l.get()), vbr_off);
    // Uses the object that already holds a VBR preset: the constant bitrate preset given later
    // must win.
    preset.SetCommandLine("--alt-preset cbr 96");
    l = Configure(preset);
    EXPECT_EQ(lame_get_VBR(l.get()), vbr_off);
    EXPECT_EQ(lame_get_brate(l.get()), 96);
}

TEST(LameCommandLine, BadOptionsAreRefusedByNameAndChangeNothing) {
    // Covers unknown options, a missing value, values that are not valid or out of range, an
    // option LAME's own tool has but this one refuses, and a bare word. In the first case a valid
    // -b 128 comes before the bad option and must leave no trace either.
    struct Bad {
        const char *line, *named;
    } const cases[] = {
        {"-b 128 --frobnicate", "--frobnicate"}, {"-Z", "-Z"},          {"-b", "-b"},
        {"-b abc", "-b"},                        {"-m x", "-m"},         {"--preset loud", "--preset"},
        {"--tt Title", "--tt"},                  {"-V 12", "-V"},        {"plain", "plain"},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.line);
        AudioFile2LameEnc enc;
        // The one setting made beforehand. After the refusal the list must still hold exactly this
        // entry with the value 64.
        enc.SetBitrate(64);
        try {
            enc.SetCommandLine(c.line);
            ADD_FAILURE() << "accepted";
        } catch (const TunviraError &e) {
            EXPECT_TRUE(e.Message().contains(c.named)) << e.Message().toStdString();
        }
        // Fatal on a mismatch, because the next check indexes the first entry.
        ASSERT_EQ(enc.Values().ops.size(), 1u);
        EXPECT_EQ(enc.Values().ops[0].second, 64);
    }
}

} // namespace
