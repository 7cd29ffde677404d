/*
 * Carries settings between the store and the controls that show them. A table row names the
 * section, key, control, default and steps, and std::visit picks the way to read or write the kind
 * of control the row holds. Load goes from the store through Set to the dialog, Save from the
 * dialog through Get to the store, and Reset changes the dialog without touching the store. None
 * of the three looks at the row's steps, so the caller must pick the rows. FillLists has to run
 * before Load, because a position can be selected only in a list that has entries.
 */
#include "settings/Tfm_settingOptions.h"

#include "core/AppContext.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_setting.h"
#include "settings/Tfm_settingLists.h"
#include "settings/Tfm_settingPaths.h"
#include "settings/Tfm_settingUpDown.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>

namespace Tfm_settingOptions {

namespace {

// Joins several lambdas into one object, so that std::visit finds the one for the control's type
// by overload resolution. The using line brings the call operators into one scope; without it a
// call on the joined object would be ambiguous.
template <class... F> struct Overloaded : F... {
    using F::operator()...;
};
// Lets the base types be deduced from the lambdas in the braces, since the type of a lambda cannot
// be written out. C++20 can do this for aggregates without the guide, C++17 cannot.
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// A stored position that is not in the list leaves the list without a selection.
void SetListPosition(QComboBox *list, int position) {
    // With 8 entries, position 7 selects the last one, while 8 or -3 gives -1. Get then reads -1
    // from the list, so a later Save writes -1 in place of the stored number.
    list->setCurrentIndex(position >= 0 && position < list->count() ? position : -1);
}

// A radio group shows the last entry for a position beyond it, none for a negative one.
void SetGroupPosition(QButtonGroup *group, int position) {
    const auto buttons = group->buttons();
    // An exclusive group does not let its ticked button be unticked, so exclusivity is lifted
    // while the buttons are cleared and restored afterwards. With nothing ticked checkedId is -1,
    // and that is what Get reports.
    if (position < 0) {
        group->setExclusive(false);
        for (auto *b : buttons)
            b->setChecked(false);
        group->setExclusive(true);
        return;
    }
    // In a group of three, a stored 7 becomes min(7, 2) = 2 and ticks the third button. This
    // relies on ids that run from 0 without gaps. An empty group gives -1, for which there is no
    // button, so nothing is ticked.
    const int last = int(buttons.size()) - 1;
    if (QAbstractButton *b = group->button(std::min(position, last)))
        b->setChecked(true);
}

// Reads the control through the row's pointer to member: d.*c.list is the widget pointer held by
// this dialog. Only a ValueControl getter can answer an invalid QVariant; the other kinds wrap a
// typed value, so a list without a selection still counts as valid.
QVariant Get(const Option &option, const Tfm_setting &d) {
    return std::visit(
        Overloaded{
            [&](const ListControl &c) { return QVariant((d.*c.list)->currentIndex()); },
            [&](const GroupControl &c) { return QVariant((d.*c.group)->checkedId()); },
            [&](const CheckControl &c) { return QVariant((d.*c.box)->isChecked()); },
            [&](const UpDownControl &c) { return QVariant((d.*c.upDown)->Position()); },
            [&](const SpinControl &c) { return QVariant((d.*c.spin)->value()); },
            [&](const TextControl &c) { return QVariant((d.*c.edit)->text()); },
            [&](const TimeControl &c) { return QVariant((d.*c.picker)->time()); },
            [&](const DateControl &c) { return QVariant((d.*c.picker)->date()); },
            [&](const ValueControl &c) { return c.get(d); },
        },
        option.control);
}

// The widgets send their change signals here as they do for the user, so the rules connected to
// toggled and currentIndexChanged follow a loaded value. A value equal to the present one sends
// nothing, and clicked is not sent at all.
void Set(const Option &option, Tfm_setting &d, const QVariant &v) {
    std::visit(Overloaded{
                   [&](const ListControl &c) { SetListPosition(d.*c.list, v.toInt()); },
                   [&](const GroupControl &c) { SetGroupPosition(d.*c.group, v.toInt()); },
                   [&](const CheckControl &c) { (d.*c.box)->setChecked(v.toBool()); },
                   [&](const UpDownControl &c) { (d.*c.upDown)->SetPosition(v.toInt()); },
                   [&](const SpinControl &c) { (d.*c.spin)->setValue(v.toInt()); },
                   [&](const TextControl &c) { (d.*c.edit)->setText(v.toString()); },
                   [&](const TimeControl &c) { (d.*c.picker)->setTime(v.toTime()); },
                   [&](const DateControl &c) { (d.*c.picker)->setDate(v.toDate()); },
                   [&](const ValueControl &c) { c.set(d, v); },
               },
               option.control);
}

} // namespace

// Names the type a value has in the store. The last lambda takes whatever the others do not:
// lists, groups, up-downs and spin boxes. Overload resolution prefers the exact non-template
// lambdas. A new kind of control lands in Integer unless it gets a line of its own.
Form FormOf(const Option &option) {
    return std::visit(Overloaded{
                          [](const CheckControl &) { return Form::Bool; },
                          [](const TextControl &) { return Form::String; },
                          [](const TimeControl &) { return Form::Time; },
                          [](const DateControl &) { return Form::Date; },
                          [](const ValueControl &c) { return c.form; },
                          [](const auto &) { return Form::Integer; },
                      },
                      option.control);
}

void Load(const Option &option, const SettingsStore &store, Tfm_setting &dialog) {
    const QString section = QString::fromLatin1(option.section);
    const QString key = QString::fromLatin1(option.key);
    // Worked out on each load, even when the key is present. For a time row this is the clock at
    // the moment of loading, not at start-up.
    const QVariant fallback = option.fallback.Get();
    QVariant value;
    // Reader and default are converted to the same type, and Save switches on the same FormOf, so
    // a key is read back as the type it was written in. A new Form needs a case in both switches;
    // without one here, Set would receive an invalid value.
    switch (FormOf(option)) {
    case Form::Integer:
        value = store.ReadInteger(section, key, fallback.toInt());
        break;
    case Form::Bool:
        value = store.ReadBool(section, key, fallback.toBool());
        break;
    case Form::String:
        value = store.ReadString(section, key, fallback.toString());
        break;
    case Form::Time:
        value = store.ReadTime(section, key, fallback.toTime());
        break;
    case Form::Date:
        value = store.ReadDate(section, key, fallback.toDate());
        break;
    }
    Set(option, dialog, value);
}

void Save(const Option &option, SettingsStore &store, const Tfm_setting &dialog) {
    const QVariant value = Get(option, dialog);
    // Leaves the key as it is, which differs from writing a default. It is how a ValueControl row
    // can be shown without being stored, or can skip a save when it has nothing to say.
    if (!value.isValid())
        return;
    const QString section = QString::fromLatin1(option.section);
    const QString key = QString::fromLatin1(option.key);
    switch (FormOf(option)) {
    case Form::Integer:
        store.WriteInteger(section, key, value.toInt());
        break;
    case Form::Bool:
        store.WriteBool(section, key, value.toBool());
        break;
    case Form::String:
        store.WriteString(section, key, value.toString());
        break;
    case Form::Time:
        store.WriteTime(section, key, value.toTime());
        break;
    case Form::Date:
        store.WriteDate(section, key, value.toDate());
        break;
    }
}

// An unset resetTo is an invalid QVariant, so 0 or false can still be given as a value of its own.
// For the WAV frequency a missing key loads as 7 but this sets 8; for the WMA format the pair is
// 46 and 9.
void Reset(const Option &option, Tfm_setting &dialog) {
    Set(option, dialog, option.resetTo.isValid() ? option.resetTo : option.fallback.Get());
}

// addItems appends, so a second run would double every list. A combo box that was empty selects
// its first entry when filled, so currentIndexChanged can fire here, before anything is loaded.
void FillLists(Tfm_setting &dialog) {
    for (const Option &option : Tfm_setting::StoredOptions())
        if (const auto *c = std::get_if<ListControl>(&option.control))
            (dialog.*c->list)->addItems(c->entries());
}

} // namespace Tfm_settingOptions

using namespace Tfm_settingOptions;
namespace Lists = Tfm_settingLists;

namespace {

// The table takes these as functions, not values. It is built once, so a time stored in it
// directly would stay at the moment of the first call.
QVariant Now() { return QTime::currentTime(); }
QVariant Today() { return QDate::currentDate(); }
QVariant DialogFolder() { return Tfm_settingPaths::DialogDefaultFolder(); }

// Radio buttons outside a group: a value outside their range ticks none of them.
void TickOnly(std::initializer_list<QRadioButton *> buttons, int position) {
    int i = 0;
    for (QRadioButton *b : buttons) {
        // An auto-exclusive button that is ticked among its siblings ignores setChecked(false), so
        // the property is off while the state changes. Position 2 ticks the third button and
        // clears the rest; position 9 matches no index and clears them all.
        b->setAutoExclusive(false);
        b->setChecked(i++ == position);
        b->setAutoExclusive(true);
    }
}

// The steps are bits to be tested with &: this is 1 + 4 + 8 + 16 = 29, kRow is 13 and kScheduleRow
// is 5. The encoder bit comes on top of the usual three, so these rows also take part in ordinary
// loads and saves.
constexpr unsigned kEncoderRow = kLoad | kSave | kReset | kEncoder;
constexpr unsigned kRow = kLoad | kSave | kReset;
constexpr unsigned kScheduleRow = kLoad | kSave; // "Default" leaves the schedule alone

} // namespace

// Being a member lets the table name the dialog's own fields as pointers to members, so it holds
// no widget and needs no dialog to exist.
const std::vector<Option> &Tfm_setting::StoredOptions() {
    using T = Tfm_setting;
    // Built on the first call and kept until the program ends, so references to rows stay valid.
    // The default's C++ type matters: true, 5 and "80" choose different Fallback constructors. A
    // number after the steps fills resetTo.
    static const std::vector<Option> table = {
        // The output folder is only shown here; the folder browser stores it.
        {"video", "path",
         ValueControl{Form::String, [](const T &) { return QVariant(); },
                      [](T &d, const QVariant &v) {
                          // Only display: the getter above answers an invalid value, so Save would
                          // leave the key alone even if it were handed this row.
                          d.ed_out->setText(Tfm_settingPaths::WithTrailingSeparator(v.toString()));
                      }},
         DialogFolder, kLoad},

        {"mp3", "bitrate", ListControl{&T::cb_mp3_bitrate, Lists::Bitrates}, 9, kEncoderRow},
        {"mp3", "channel", ListControl{&T::cb_mp3_channel, Lists::Mp3Channels}, 1, kEncoderRow},
        {"mp3", "frequency", ListControl{&T::cb_mp3_frequency, Lists::Mp3Frequencies}, 7,
         kEncoderRow},
        {"mp3", "quality", UpDownControl{&T::ud_mp3_quality}, 5, kEncoderRow},
        {"MP3VBR", "Coding Method", ListControl{&T::cb_mp3vbrcm, Lists::VbrCodingMethods}, 0,
         kEncoderRow},
        {"MP3VBR", "vbr bitrate", ListControl{&T::cb_mp3vbr_bitrate, Lists::Bitrates}, 9,
         kEncoderRow},
        {"MP3VBR", "vbr quality", UpDownControl{&T::ud_vbr_quality}, 5, kEncoderRow},
        {"MP3VBR", "vbrck", CheckControl{&T::ck_vbr_header}, true, kEncoderRow},
        {"MP3VBR", "semb", CheckControl{&T::ck_enforce_min}, false, kEncoderRow},
        {"MP3Filt", "chHFilt", CheckControl{&T::ck_highpass}, false, kEncoderRow},
        {"MP3Filt", "chLFilt", CheckControl{&T::ck_lowpass}, false, kEncoderRow},
        {"MP3Filt", "udHFiltF", SpinControl{&T::ud_hfilt_freq}, 30, kEncoderRow},
        {"MP3Filt", "udHFiltW", SpinControl{&T::ud_hfilt_width}, 5, kEncoderRow},
        {"MP3Filt", "udLFiltF", SpinControl{&T::ud_lfilt_freq}, 15160, kEncoderRow},
        {"MP3Filt", "udLFiltW", SpinControl{&T::ud_lfilt_width}, 750, kEncoderRow},
        {"MP3Expert", "Bit", CheckControl{&T::ck_bit}, true, kEncoderRow},
        {"MP3Expert", "short", CheckControl{&T::ck_short}, true, kEncoderRow},
        {"MP3Expert", "allow", CheckControl{&T::ck_allow}, false, kEncoderRow},
        {"MP3Expert", "comply", CheckControl{&T::ck_comply}, false, kEncoderRow},
        {"MP3Expert", "crc", CheckControl{&T::ck_crc}, false, kEncoderRow},
        {"MP3Expert", "ath", ListControl{&T::cb_ath, Lists::AthModes}, 0, kEncoderRow},
        {"MP3Expert", "de", ListControl{&T::cb_de, Lists::DeEmphasisModes}, 0, kEncoderRow},
        {"MP3Prest", "preset", CheckControl{&T::ck_preset}, false, kEncoderRow},
        {"MP3Prest", "alt", CheckControl{&T::ck_alt}, false, kEncoderRow},
        {"MP3Prest", "rg_prest", GroupControl{&T::bg_prest}, 0, kEncoderRow},
        {"MP3Prest", "rg_alt", GroupControl{&T::bg_alt}, 0, kEncoderRow},
        {"wav", "mode", GroupControl{&T::bg_wav_mode}, 0, kEncoderRow},
        {"wav", "bit", ListControl{&T::cb_wav_bit, Lists::WavBits}, 5, kEncoderRow},
        {"wav", "channel", ListControl{&T::cb_wav_channel, Lists::MonoStereo}, 1, kEncoderRow},
        // "Default" and loading disagree on these two; both values are the program's.
        {"wav", "frequency", ListControl{&T::cb_wav_frequency, Lists::WavFrequencies}, 7,
         kEncoderRow, 8},
        {"wma", "format", ListControl{&T::cb_wma_format, Lists::WmaProfiles}, 46, kEncoderRow, 9},
        {"ogg", "channel", ListControl{&T::cb_ogg_channel, Lists::MonoStereo}, 1, kEncoderRow},
        {"ogg", "frequency", ListControl{&T::cb_ogg_frequency, Lists::OggFrequencies}, 7,
         kEncoderRow},
        {"ogg", "bitrate", ListControl{&T::cb_ogg_bitrate, Lists::Bitrates}, 9, kEncoderRow},
        {"ogg", "max bitrate", ListControl{&T::cb_ogg_max, Lists::Bitrates}, 9, kEncoderRow},
        {"ogg", "min bitrate", ListControl{&T::cb_ogg_min, Lists::Bitrates}, 9, kEncoderRow},
        {"ogg", "quality", UpDownControl{&T::ud_ogg_quality}, 300, kEncoderRow},
        {"ogg", "oggvbr", CheckControl{&T::ck_ogg_vbr}, false, kEncoderRow},
        {"ogg", "oggquality", CheckControl{&T::ck_ogg_quality}, false, kEncoderRow},

        // The grab mode and the error action are kept as read, even outside their buttons.
        {"Format", "mode",
         ValueControl{Form::Integer, [](const T &d) { return QVariant(d.GrabMode); },
                      [](T &d, const QVariant &v) {
                          // setChecked does not send clicked, and only the clicked handlers set
                          // GrabMode, so it is assigned here. A stored 9 ticks no button, yet Get
                          // returns 9 and Save writes it back until the user picks a mode.
                          d.GrabMode = v.toInt();
                          TickOnly({d.rb_burst, d.rb_synch, d.rb_secure, d.rb_paranoid},
                                   d.GrabMode);
                      }},
         0, kRow},
        {"Format", "retries", UpDownControl{&T::ud_retries}, 5, kRow},
        {"Format", "stop",
         ValueControl{Form::Integer, [](const T &d) { return QVariant(d.ErrorAction); },
                      [](T &d, const QVariant &v) {
                          // Works as for the grab mode, with three buttons: 2 ticks rb_cut, 3
                          // ticks none but is kept. The order of the buttons must match the
                          // indexes their handlers assign in BuildRipperPage.
                          d.ErrorAction = v.toInt();
                          TickOnly({d.rb_stop, d.rb_silence, d.rb_cut}, d.ErrorAction);
                      }},
         0, kRow},
        {"Freedb", "site", ListControl{&T::cb_site, Lists::FreeDbSites}, 0, kRow},
        {"Freedb", "toserver", GroupControl{&T::bg_source}, 1, kRow},
        {"Freedb", "port", TextControl{&T::edt_port}, "80", kRow},
        {"Freedb", "timeout", TextControl{&T::edt_timeout}, "10000", kRow},
        {"Freedb", "proxy", TextControl{&T::edt_proxy}, "", kRow},
        {"auto", "open", CheckControl{&T::cb_auto}, true, kRow},
        {"desktop", "notify", CheckControl{&T::ck_notify}, true, kRow},
        // The shutdown controls are filled once at start-up and not at each showing.
        {"Time", "Time", TimeControl{&T::dtpTime}, Now, kStartUp | kSave},
        {"timeclose", "bclose", CheckControl{&T::CB_SHOWD}, false, kStartUp | kSave | kReset},
        {"set", "out_name", ListControl{&T::set_cb_name, Lists::RecordNaming}, 0, kRow},
        {"set", "out_formt", ListControl{&T::scmb, Lists::OutFormats}, 0, kRow},
        // Read once at start-up by the recording subsystem, which fills the device list.
        {"rd", "rd",
         ValueControl{Form::Integer,
                      [](const T &d) {
                          // An empty device list has index -1. Answering an invalid value then
                          // makes Save skip the key, so the earlier choice outlives a run in which
                          // no device was listed.
                          const int device = d.cb_rd->currentIndex();
                          return device >= 0 ? QVariant(device) : QVariant();
                      },
                      [](T &, const QVariant &) {}},
         {}, kSave},
        {"record", "split", CheckControl{&T::ck_split}, false, kRow},
        {"record", "addlib", CheckControl{&T::ck_addlib}, false, kRow},
        // A mode outside the three buttons leaves the buttons and the mode as they were.
        {"autorec", "format",
         ValueControl{Form::Integer,
                      [](const T &d) { return QVariant(d.m_context.state.ScheduleMode); },
                      [](T &d, const QVariant &v) {
                          const int mode = v.toInt();
                          // The order gives the modes their numbers, 0 to 2, and must match the
                          // SetScheduleMode calls in BuildRecordPage.
                          QRadioButton *modes[] = {d.rb_sched_disabled, d.rb_sched_everyday,
                                                   d.rb_sched_special};
                          // Must come before the array is indexed. After a stored 3 the getter
                          // still answers the mode in force, so the next Save replaces the 3 with
                          // it.
                          if (mode < 0 || mode > 2)
                              return;
                          // Ticking by code does not send clicked, which is what the buttons'
                          // handlers listen to, so SetScheduleMode has to be called as well.
                          modes[mode]->setChecked(true);
                          d.SetScheduleMode(mode);
                      }},
         0, kScheduleRow},
        {"autorec", "date", DateControl{&T::date_time}, Today, kScheduleRow},
        {"autorec", "begintime1", TimeControl{&T::Begintime1}, Now, kScheduleRow},
        {"autorec", "begintime2", TimeControl{&T::begintime2}, Now, kScheduleRow},
        {"autorec", "begintime3", TimeControl{&T::begintime3}, Now, kScheduleRow},
        {"autorec", "cb1", CheckControl{&T::cb_rec1}, false, kScheduleRow},
        {"autorec", "cb2", CheckControl{&T::cb_rec2}, false, kScheduleRow},
        {"autorec", "cb3", CheckControl{&T::cb_rec3}, false, kScheduleRow},
        {"autorec", "endtime1", TimeControl{&T::endtime1}, Now, kScheduleRow},
        {"autorec", "endtime2", TimeControl{&T::endtime2}, Now, kScheduleRow},
        {"autorec", "endtime3", TimeControl{&T::endtime3}, Now, kScheduleRow},
    };
    return table;
}
