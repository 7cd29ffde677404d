/*
 * Translates LAME-style option text into an ordered list of operation and value pairs, and replays
 * such a list on a LAME handle. The parser splits the text into words, checks values as it reads
 * them and throws at the first bad one; the replay reports a refusal as text instead and stops
 * there. List order matters, because a later operation can overwrite what an earlier one set. Some
 * values travel in coded form and must be decoded the same way on the other side: -V in
 * thousandths above 100000, ratio and scale in hundredths, -k as kNoFilter.
 */
#include "engines/suite/LameSetup.h"

#include "core/TunviraError.h"

#include <QStringList>
#include <cmath>

using Op = AudioFile2LameEnc::Op;
using OpList = std::vector<std::pair<Op, int>>;

namespace {

// Our own preset numbers above LAME's ids, for the classic speech-to-studio presets.
constexpr int kClassicBase = 10000;
// Filter value that switches a filter off (the setters' -1 means "LAME chooses").
constexpr int kNoFilter = -1000;

// A row with kbps 0 has no settings of its own; ApplyClassic hands it to LAME as R3MIX. A lowpass
// of 0 leaves the cut-off to LAME.
struct ClassicPreset {
    const char *name;
    int kbps, outRate, mode, lowpass; // mode: MPEG_mode
};
// Presets 1..11 of SetPreset. Speech presets are mono and band-limited; music presets widen
// the band with the bitrate. R3Mix is LAME's own.
constexpr ClassicPreset kClassicPresets[] = {
    {"phone", 16, 8000, MONO, 3200},        {"sw", 24, 11025, MONO, 4800},
    {"am", 40, 16000, MONO, 7200},          {"fm", 96, 32000, JOINT_STEREO, 13000},
    {"voice", 56, 24000, MONO, 11000},      {"radio", 112, 44100, JOINT_STEREO, 15000},
    {"tape", 128, 44100, JOINT_STEREO, 16000}, {"hifi", 160, 44100, JOINT_STEREO, 17500},
    {"cd", 192, 44100, STEREO, 0},          {"studio", 256, 44100, STEREO, 0},
    {"r3mix", 0, 0, 0, 0},
};
// Bounds both the name search and the range check in ApplyClassic, so a new row is reachable by
// name and by number at once. Rows may only be appended, since the position is the preset number.
constexpr int kClassicCount = int(sizeof(kClassicPresets) / sizeof(kClassicPresets[0]));

// Alt-presets 1..5.
constexpr int kAltPresets[] = {STANDARD_FAST, STANDARD, EXTREME_FAST, EXTREME, INSANE};

// Being noreturn lets value-returning functions such as PresetByName end in this call without a
// return statement.
[[noreturn]] void Fail(const QString &text) { throw TunviraError(text); }

// Splits at white space outside quotes and drops the quote characters. Quotes may start inside a
// word, so a" "b gives the single word "a b". There is no escape character.
QStringList Tokenize(const QString &text) {
    QStringList out;
    QString cur;
    // `have` tells an empty word from no word: a quoted empty string still yields a word, while a
    // run of spaces yields none.
    bool inQuotes = false, have = false;
    for (QChar c : text) {
        if (c == '"') {
            inQuotes = !inQuotes;
            have = true;
        } else if (c.isSpace() && !inQuotes) {
            if (have)
                out << cur;
            cur.clear();
            have = false;
        } else {
            cur += c;
            have = true;
        }
    }
    // Can only be judged after the whole text is read; otherwise the rest of the line would
    // silently become one word.
    if (inQuotes)
        Fail(QStringLiteral("The LAME command line has an unclosed quote."));
    // The last word has no space after it to push it out.
    if (have)
        out << cur;
    return out;
}

double Number(const QString &option, const QString &value, double lo, double hi) {
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < lo || v > hi)
        Fail(QStringLiteral("The LAME option %1 does not accept the value \"%2\".").arg(option, value));
    return v;
}

// Goes through Number, so "128.0" is accepted as 128 and "128.5" is refused. The range check has
// already run, which keeps the cast within int.
int Integer(const QString &option, const QString &value, int lo, int hi) {
    const double v = Number(option, value, lo, hi);
    if (v != std::floor(v))
        Fail(QStringLiteral("The LAME option %1 needs a whole number, not \"%2\".").arg(option, value));
    return int(v);
}

// LAME takes frequencies in kHz; values of 1000 and up are taken as Hz.
int Frequency(const QString &option, const QString &value) {
    // "16" and "16000" both give 16000, and "16.5" gives 16500. The lower limit of 0.001 kHz
    // becomes 1 Hz, so the result is never 0, which the filter operations would read as "not
    // chosen".
    const double v = Number(option, value, 0.001, 100000);
    return int(std::lround(v < 1000 ? v * 1000 : v));
}

// Returns either a LAME preset id or kClassicBase plus a number from 1 to 11, and the caller tells
// them apart by comparing with kClassicBase. "cd" is the ninth row and gives 10009. The words are
// joined with one space and lower-cased, so {"fast", "Standard"} finds "fast standard".
int PresetByName(const QString &option, const QStringList &words) {
    const QString w = words.join(' ').toLower();
    static const struct {
        const char *name;
        int id;
    } kNamed[] = {{"medium", MEDIUM}, {"fast medium", MEDIUM_FAST}, {"standard", STANDARD},
                  {"fast standard", STANDARD_FAST}, {"extreme", EXTREME},
                  {"fast extreme", EXTREME_FAST}, {"insane", INSANE}};
    for (const auto &n : kNamed)
        if (w == QLatin1String(n.name))
            return n.id;
    for (int i = 0; i < kClassicCount; ++i)
        if (w == QLatin1String(kClassicPresets[i].name))
            return kClassicBase + i + 1;
    Fail(QStringLiteral("The LAME option %1 does not know the preset \"%2\".").arg(option, words.join(' ')));
}

} // namespace

// Walks the words once, with `i` at the next unread one. Long options must match a whole word,
// case included, and take their value from the following word, so "--abr=160" is unknown. No
// encoder is touched here, and a throw leaves the caller without a partial list.
OpList ParseLameCommandLine(const QString &text) {
    const QStringList tokens = Tokenize(text);
    OpList ops;
    auto put = [&ops](Op op, int v) { ops.emplace_back(op, v); };
    int i = 0;
    // Takes the next word whatever it looks like. In "--lowpass -b 128" the value is "-b", which
    // Number then refuses.
    auto next = [&](const QString &option) -> QString {
        if (i >= tokens.size())
            Fail(QStringLiteral("The LAME option %1 needs a value.").arg(option));
        return tokens[i++];
    };

    while (i < tokens.size()) {
        const QString tok = tokens[i++];
        if (tok.startsWith("--")) {
            const QString o = tok;
            if (o == "--preset" || o == "--alt-preset") {
                QString w = next(o);
                if (w == "fast") {
                    // "fast" is half of a name and needs a second word. No classic preset name
                    // contains a space, so the result here is a LAME id and needs no split by
                    // kClassicBase.
                    put(Op::LamePreset, PresetByName(o, {w, next(o)}));
                } else if (w == "cbr") {
                    const int kbps = Integer(o, next(o), 8, 320);
                    // -1 selects constant bitrate in ApplyLameSettings. "--preset cbr 192" becomes
                    // VbrMode -1 followed by Bitrate 192.
                    put(Op::VbrMode, -1);
                    put(Op::Bitrate, kbps);
                } else if (w.at(0).isDigit()) {
                    put(Op::LamePreset, Integer(o, w, 8, 320)); // ABR at that bitrate
                } else {
                    const int id = PresetByName(o, {w});
                    // Undoes the offset from PresetByName: 10009 becomes Preset 9, while an id of
                    // LAME's own goes out unchanged as LamePreset.
                    put(id > kClassicBase ? Op::Preset : Op::LamePreset,
                        id > kClassicBase ? id - kClassicBase : id);
                }
            } else if (o == "--vbr-old") {
                put(Op::VbrMode, 1);
            } else if (o == "--vbr-new" || o == "--vbr-mtrh") {
                put(Op::VbrMode, 2);
            } else if (o == "--abr") {
                // Choosing ABR mode may fill in a default mean bitrate during the replay; the
                // explicit one follows it and replaces it.
                put(Op::VbrMode, 4);
                put(Op::AbrBitrate, Integer(o, next(o), 8, 320));
            } else if (o == "--cbr") {
                put(Op::VbrMode, -1);
            } else if (o == "--resample") {
                put(Op::SampleRate, Frequency(o, next(o)));
            } else if (o == "--lowpass") {
                put(Op::LowpassFrequency, Frequency(o, next(o)));
            } else if (o == "--highpass") {
                put(Op::HighpassFrequency, Frequency(o, next(o)));
            } else if (o == "--lowpass-width") {
                put(Op::LowpassWidth, Frequency(o, next(o)));
            } else if (o == "--highpass-width") {
                put(Op::HighpassWidth, Frequency(o, next(o)));
            } else if (o == "--strictly-enforce-ISO" || o == "--strictly-enforce-iso") {
                put(Op::StrictIso, 1);
            } else if (o == "--nores") {
                put(Op::BitReservoir, 0);
            } else if (o == "--athonly") {
                // The three ATH switches share one operation with different values, so the last
                // one given replaces the others instead of adding to them.
                put(Op::AthMode, 1);
            } else if (o == "--noath") {
                put(Op::AthMode, 2);
            } else if (o == "--athshort") {
                put(Op::AthMode, 3);
            } else if (o == "--athtype") {
                put(Op::AthType, Integer(o, next(o), 0, 5));
            } else if (o == "--noshort") {
                put(Op::ShortBlocks, 0);
            } else if (o == "--short") {
                put(Op::ShortBlocks, 1);
            } else if (o == "--allshort") {
                put(Op::ForceShortBlocks, 1);
            } else if (o == "--nssafejoint" || o == "--allow-diff-short") {
                put(Op::AllowDiffBlocks, 1);
            } else if (o == "--comp") {
                // Operations carry whole numbers, so the ratio is stored in hundredths: 7.35
                // travels as 735, and finer digits are rounded away.
                put(Op::CompressionRatio, int(std::lround(Number(o, next(o), 1, 100) * 100)));
            } else if (o == "--scale") {
                // Also in hundredths: 0.5 travels as 50.
                put(Op::ScalePercent, int(std::lround(Number(o, next(o), 0, 100) * 100)));
            } else if (o == "--replaygain-fast" || o == "--replaygain-accurate") {
                put(Op::ReplayGain, 1);
            } else if (o == "--noreplaygain") {
                put(Op::ReplayGain, 0);
            } else if (o == "--notemp") {
                put(Op::Temporal, 0);
            } else if (o == "--nohist" || o == "--quiet" || o == "--silent" || o == "--verbose" ||
                       o == "--nspsytune") {
                // Console and legacy switches; nothing to do for an embedded encoder.
            } else if (o.startsWith("--t") || o.startsWith("--id3") || o.startsWith("--add-id3") ||
                       o == "--pad-id3v2" || o == "--genre-list") {
                Fail(QStringLiteral("The LAME option %1 is not supported here: tags are written separately.").arg(o));
            } else {
                Fail(QStringLiteral("Unknown LAME option %1.").arg(o));
            }
            continue;
        }
        // Refuses bare words, an empty quoted word and a lone "-". File names are therefore not
        // accepted in the text.
        if (!tok.startsWith('-') || tok.size() < 2)
            Fail(QStringLiteral("Unknown LAME option %1.").arg(tok));

        // Short options may be grouped ("-hp") and take their value attached ("-V2", "-mj") or
        // as the next word ("-b 128").
        for (int k = 1; k < tok.size(); ++k) {
            const QChar c = tok.at(k);
            const QString o = QStringLiteral("-") + c;
            // Uses up the rest of the word as the value, or the next word if nothing is left.
            // Moving k to the end stops the letter loop, so an option with a value must be the
            // last of its group: "-hV2" is -h and then -V with 2, and in "-V2h" the value is "2h",
            // which is refused.
            auto value = [&]() -> QString {
                const QString rest = tok.mid(k + 1);
                k = tok.size();
                return rest.isEmpty() ? next(o) : rest;
            };
            switch (c.unicode()) {
            case 'b': put(Op::Bitrate, Integer(o, value(), 8, 320)); break;
            case 'B': put(Op::MaxBitrate, Integer(o, value(), 8, 320)); break;
            case 'V': {
                const double q = Number(o, value(), 0, 9.999);
                // -V implies VBR, so LAME's default VBR mode is selected along with the quality.
                put(Op::VbrMode, 0);
                // The offset keeps fractional qualities apart from plain 0..9: -V 2.5 is stored as
                // 102500 and read back as 2.5, and -V 0 is stored as exactly 100000.
                put(Op::VbrQuality, int(std::lround(q * 1000)) + 100000); // fractional, see apply
                break;
            }
            case 'v': put(Op::VbrMode, 0); break;
            case 'q': put(Op::Quality, Integer(o, value(), 0, 9)); break;
            case 'h': put(Op::Quality, 2); break;
            case 'f': put(Op::Quality, 7); break;
            case 'm': {
                const QString m = value();
                static const QString kModes = QStringLiteral("msjfd");
                // The letter's position is the mode number, so "j" gives 2. The length test is
                // needed because indexOf also finds longer pieces such as "sj", and finds an empty
                // text at 0.
                const int at = m.size() == 1 ? kModes.indexOf(m) : -1;
                if (at < 0)
                    Fail(QStringLiteral("The LAME option -m does not accept the value \"%1\".").arg(m));
                // m mono, s stereo, j joint, f forced joint, d dual: our channel modes 0..4.
                const int mode[] = {0, 1, 2, 3, 4};
                put(Op::ChannelMode, mode[at]);
                break;
            }
            case 'a': put(Op::Channels, 1); break;
            case 'p': put(Op::Crc, 1); break;
            case 'e': {
                const QString e = value();
                // 0, 1 and 2 are this program's numbering; the replay turns 2 into LAME's 3.
                if (e == "n") put(Op::DeEmphasis, 0);
                else if (e == "5") put(Op::DeEmphasis, 1);
                else if (e == "c") put(Op::DeEmphasis, 2);
                else Fail(QStringLiteral("The LAME option -e does not accept the value \"%1\".").arg(e));
                break;
            }
            case 'F': put(Op::EnforceMinBitrate, 1); break;
            // Without the header frame there is nothing to fill in later, and Mp3Writer::Finish
            // skips that step.
            case 't': put(Op::WriteVbrHeader, 0); break;
            // Two operations, because LAME holds the two filters separately. A later --lowpass or
            // --highpass switches its own filter on again.
            case 'k': put(Op::LowpassFrequency, kNoFilter); put(Op::HighpassFrequency, kNoFilter); break;
            case 'c': put(Op::Copyright, 1); break;
            case 'o': put(Op::Original, 0); break;
            case 'S': break; // silent: nothing prints here anyway
            default: Fail(QStringLiteral("Unknown LAME option %1.").arg(o));
            }
        }
    }
    return ops;
}

namespace {

// Indexed directly by the enum value, so the names must follow the order of Op and cover all of
// it. An enumerator added in the middle needs its name at the same place.
QString OpName(Op op) {
    static const char *const kNames[] = {
        "preset", "alt-preset", "LAME preset", "bitrate", "maximum bitrate", "ABR bitrate",
        "VBR quality", "VBR mode", "channel mode", "channels", "sample rate", "quality",
        "VBR header", "bit reservoir", "different block types", "short blocks",
        "forced short blocks", "de-emphasis", "strict ISO", "minimum bitrate enforcement",
        "ATH mode", "ATH type", "lowpass frequency", "highpass frequency", "lowpass width",
        "highpass width", "CRC", "copyright flag", "original flag", "compression ratio", "scale",
        "ReplayGain", "temporal masking"};
    return QString::fromLatin1(kNames[int(op)]);
}

// Numbers count from 1: preset 4 is the "fm" row, giving 96 kbit/s, 32000 Hz, joint stereo and a
// 13000 Hz lowpass. False means the number is out of range, and nothing has been set.
bool ApplyClassic(lame_t lame, int preset) {
    if (preset < 1 || preset > kClassicCount)
        return false;
    const ClassicPreset &p = kClassicPresets[preset - 1];
    // The comma drops lame_set_preset's answer, which is a preset id and not a status.
    if (p.kbps == 0)
        return lame_set_preset(lame, R3MIX), true;
    // An earlier operation may have chosen VBR or ABR, where the plain bitrate set next would not
    // govern the stream.
    lame_set_VBR(lame, vbr_off);
    lame_set_brate(lame, p.kbps);
    lame_set_out_samplerate(lame, p.outRate);
    lame_set_mode(lame, MPEG_mode(p.mode));
    lame_set_lowpassfreq(lame, p.lowpass);
    return true;
}

} // namespace

// Applies the operations in order and stops at the first refusal. Several cases call the setter
// before `ok` is examined, and earlier operations stay applied, so a handle that got a refusal
// should be closed, as Mp3Writer does.
QString ApplyLameSettings(lame_t lame, const AudioFile2LameEnc::Settings &settings) {
    for (const auto &[op, v] : settings.ops) {
        bool ok = true;
        switch (op) {
        case Op::Preset: ok = ApplyClassic(lame, v); break;
        case Op::AltPreset:
            // lame_set_preset answers with the preset it mapped to, so only the range is checked.
            ok = v >= 1 && v <= 5;
            if (ok)
                lame_set_preset(lame, kAltPresets[v - 1]);
            break;
        // A preset writes several settings at once, so operations meant to adjust it have to come
        // after it in the list.
        case Op::LamePreset: lame_set_preset(lame, v); break;
        case Op::Bitrate:
            ok = v >= 8 && v <= 320;
            lame_set_brate(lame, v);
            // One operation serves both modes: constant bitrate uses the first value, VBR takes
            // this one as its lower limit.
            lame_set_VBR_min_bitrate_kbps(lame, v);
            break;
        case Op::MaxBitrate:
            ok = v >= 8 && v <= 320;
            lame_set_VBR_max_bitrate_kbps(lame, v);
            // In ABR mode the value also becomes the mean. This looks at the mode at this point of
            // the replay, so it depends on VbrMode having come earlier.
            if (lame_get_VBR(lame) == vbr_abr)
                lame_set_VBR_mean_bitrate_kbps(lame, v);
            break;
        case Op::AbrBitrate: lame_set_VBR_mean_bitrate_kbps(lame, v); break;
        case Op::VbrQuality:
            // Plain 0..9 from the setter; the command line's -V carries thousandths above 100000.
            if (v >= 100000)
                lame_set_VBR_quality(lame, float(v - 100000) / 1000.0f);
            else
                ok = lame_set_VBR_q(lame, v) == 0 && v >= 0 && v <= 9;
            break;
        case Op::VbrMode: {
            // Indexed by v + 1 because the modes start at -1: -1 is constant bitrate, 0 LAME's
            // default VBR, 4 ABR. Both 2 and 3 select vbr_mtrh.
            static const vbr_mode kModes[] = {vbr_off, vbr_default, vbr_rh, vbr_mtrh, vbr_mtrh, vbr_abr};
            ok = v >= -1 && v <= 4;
            if (ok) {
                lame_set_VBR(lame, kModes[v + 1]);
                // ABR needs a target; 128 kbit/s is filled in only if the handle has none.
                if (v == 4 && lame_get_VBR_mean_bitrate_kbps(lame) <= 0)
                    lame_set_VBR_mean_bitrate_kbps(lame, 128);
            }
            break;
        }
        case Op::ChannelMode: {
            static const MPEG_mode kModes[] = {MONO, STEREO, JOINT_STEREO, JOINT_STEREO, DUAL_CHANNEL};
            ok = v >= 0 && v <= 4;
            if (ok) {
                lame_set_mode(lame, kModes[v]);
                // Modes 2 and 3 are both joint stereo and differ only in this flag. Setting it
                // each time clears a force left by an earlier mode 3.
                lame_set_force_ms(lame, v == 3);
            }
            break;
        }
        case Op::Channels:
            ok = v == 1 || v == 2;
            // 1 forces mono. 2 only lifts an earlier mono, handing the choice back to LAME, and
            // leaves a chosen stereo mode as it is.
            if (v == 1)
                lame_set_mode(lame, MONO);
            else if (lame_get_mode(lame) == MONO)
                lame_set_mode(lame, NOT_SET);
            break;
        // Negative values become 0, which lets LAME pick the output rate.
        case Op::SampleRate: ok = lame_set_out_samplerate(lame, std::max(v, 0)) == 0; break;
        case Op::Quality: ok = v >= 0 && v <= 9 && lame_set_quality(lame, v) == 0; break;
        case Op::WriteVbrHeader: lame_set_bWriteVbrTag(lame, v != 0); break;
        // The operation says "reservoir on" while LAME's switch says "disabled", hence the
        // inverted test.
        case Op::BitReservoir: lame_set_disable_reservoir(lame, v == 0); break;
        case Op::AllowDiffBlocks: lame_set_allow_diff_short(lame, v != 0); break;
        case Op::ShortBlocks:
            lame_set_no_short_blocks(lame, v == 0);
            // Forbidding short blocks also drops an earlier demand for them, so the handle never
            // holds both.
            if (v == 0)
                lame_set_force_short_blocks(lame, 0);
            break;
        case Op::ForceShortBlocks: lame_set_force_short_blocks(lame, v != 0); break;
        case Op::DeEmphasis:
            ok = v >= 0 && v <= 2;
            // The emphasis field of an MPEG frame reserves 2, and CCITT J.17 is 3. The clamp
            // covers values that are refused after the switch.
            lame_set_emphasis(lame, v == 2 ? 3 : std::clamp(v, 0, 1));
            break;
        case Op::StrictIso: lame_set_strict_ISO(lame, v != 0); break;
        case Op::EnforceMinBitrate: lame_set_VBR_hard_min(lame, v != 0); break;
        case Op::AthMode:
            ok = v >= 0 && v <= 3;
            // All three flags are written each time, so at most one is on, and 0 clears them all.
            lame_set_ATHonly(lame, v == 1);
            lame_set_noATH(lame, v == 2);
            lame_set_ATHshort(lame, v == 3);
            break;
        case Op::AthType: lame_set_ATHtype(lame, v); break;
        // Filters: a value of 0 or less means "not chosen by the user", so LAME's own choice
        // (0) is restored; the command line's -k asks for no filter at all (LAME's -1).
        case Op::LowpassFrequency: lame_set_lowpassfreq(lame, v > 0 ? v : v == kNoFilter ? -1 : 0); break;
        case Op::HighpassFrequency: lame_set_highpassfreq(lame, v > 0 ? v : v == kNoFilter ? -1 : 0); break;
        // Unlike the frequencies, a width of 0 is passed on as a real value; only negative ones
        // return the choice to LAME.
        case Op::LowpassWidth: lame_set_lowpasswidth(lame, v >= 0 ? v : -1); break;
        case Op::HighpassWidth: lame_set_highpasswidth(lame, v >= 0 ? v : -1); break;
        case Op::Crc: lame_set_error_protection(lame, v != 0); break;
        case Op::Copyright: lame_set_copyright(lame, v != 0); break;
        case Op::Original: lame_set_original(lame, v != 0); break;
        // Back from hundredths: 735 becomes 7.35.
        case Op::CompressionRatio: lame_set_compression_ratio(lame, float(v) / 100.0f); break;
        case Op::ScalePercent: lame_set_scale(lame, float(v) / 100.0f); break;
        case Op::ReplayGain: lame_set_findReplayGain(lame, v != 0); break;
        case Op::Temporal: lame_set_useTemporal(lame, v != 0); break;
        }
        if (!ok)
            return QStringLiteral("The MP3 encoder refused the value %1 for %2.").arg(v).arg(OpName(op));
    }
    return {};
}
