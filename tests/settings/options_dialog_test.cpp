// The Options dialog against a settings file in a temporary folder: what Ok, Default and Close
// store, what loading shows, the control rules and the digit filter.
#include "core/AppContext.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_setting.h"
#include "settings/Tfm_settingOptions.h"
#include "settings/Tfm_settingUpDown.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace {

// The value is the text in the file, so a tick box is "1" or "0" and an empty proxy is "".
struct Key {
    const char *section;
    const char *key;
    const char *value; // as stored text
};

// Each test gets its own folder, store and dialog. The dialog reaches the store through the
// context, while the checks read the file separately.
class OptionsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("temp.ini");
        store = std::make_unique<SettingsStore>(path);
        context.settings = store.get();
        dialog = std::make_unique<Tfm_setting>(context);
    }

    // A fresh reader sees only what reached the file.
    QString Stored(const char *section, const char *key) const {
        // The marker tells a key that was never written from one stored as empty text, which
        // matters for the proxy, whose default is "".
        return SettingsStore(path).ReadString(section, key, QStringLiteral("<missing>"));
    }
    // A file that cannot be opened gives an empty array, the same as an empty file, so comparisons
    // need something stored beforehand.
    QByteArray FileBytes() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Uses EXPECT so that one run reports each key that differs, with its section and name.
    void ExpectStored(const std::vector<Key> &keys) const {
        for (const Key &k : keys)
            EXPECT_EQ(Stored(k.section, k.key), QString::fromLatin1(k.value))
                << k.section << " / " << k.key;
    }

    // The order of these members matters: they are destroyed from last to first, so the dialog
    // goes before the context and store it uses, and the folder goes last.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<SettingsStore> store;
    AppContext context;
    std::unique_ptr<Tfm_setting> dialog;
};

// The defaults "Default" restores, as the store must hold them after Ok.
const std::vector<Key> kDefaultKeys = {
    {"mp3", "bitrate", "9"},          {"mp3", "channel", "1"},
    {"mp3", "frequency", "7"},        {"mp3", "quality", "5"},
    {"MP3VBR", "Coding Method", "0"}, {"MP3VBR", "vbr bitrate", "9"},
    {"MP3VBR", "vbr quality", "5"},   {"MP3VBR", "vbrck", "1"},
    {"MP3VBR", "semb", "0"},          {"MP3Filt", "chHFilt", "0"},
    {"MP3Filt", "chLFilt", "0"},      {"MP3Filt", "udHFiltF", "30"},
    {"MP3Filt", "udHFiltW", "5"},     {"MP3Filt", "udLFiltF", "15160"},
    {"MP3Filt", "udLFiltW", "750"},   {"MP3Expert", "Bit", "1"},
    {"MP3Expert", "short", "1"},      {"MP3Expert", "allow", "0"},
    {"MP3Expert", "comply", "0"},     {"MP3Expert", "crc", "0"},
    {"MP3Expert", "ath", "0"},        {"MP3Expert", "de", "0"},
    {"MP3Prest", "preset", "0"},      {"MP3Prest", "alt", "0"},
    {"MP3Prest", "rg_prest", "0"},    {"MP3Prest", "rg_alt", "0"},
    {"wav", "mode", "0"},             {"wav", "bit", "5"},
    {"wav", "channel", "1"},          {"wav", "frequency", "8"},
    {"wma", "format", "9"},           {"ogg", "channel", "1"},
    {"ogg", "frequency", "7"},        {"ogg", "bitrate", "9"},
    {"ogg", "max bitrate", "9"},      {"ogg", "min bitrate", "9"},
    {"ogg", "quality", "300"},        {"ogg", "oggvbr", "0"},
    {"ogg", "oggquality", "0"},       {"Format", "mode", "0"},
    {"Format", "retries", "5"},       {"Format", "stop", "0"},
    {"Freedb", "site", "0"},          {"Freedb", "toserver", "1"},
    {"Freedb", "port", "80"},         {"Freedb", "timeout", "10000"},
    {"Freedb", "proxy", ""},          {"auto", "open", "1"},
    {"timeclose", "bclose", "0"},     {"set", "out_name", "0"},
    {"set", "out_formt", "0"},        {"desktop", "notify", "1"},
    {"record", "split", "0"},         {"record", "addlib", "0"},
};

// A value other than the default for every setting the dialog loads and stores, each unlike
// the others where the form allows, so a key wired to another key's control shows.
struct Value {
    const char *section;
    const char *key;
    // The type held here selects the store's write call in the round-trip test. It must match the
    // way the dialog keeps the setting: the port is text, "8880", while the site is the number 4.
    QVariant value;
};
// Each value must be one its control can hold; a list index without an entry would load as no
// selection. The "Time" and "autorec" entries have no partner in kDefaultKeys, and so serve to
// show what Default leaves alone.
const std::vector<Value> kOtherValues = {
    {"mp3", "bitrate", 3},
    {"mp3", "channel", 4},
    {"mp3", "frequency", 2},
    {"mp3", "quality", 8},
    {"MP3VBR", "Coding Method", 2},
    {"MP3VBR", "vbr bitrate", 13},
    {"MP3VBR", "vbr quality", 1},
    {"MP3VBR", "vbrck", false},
    {"MP3VBR", "semb", true},
    {"MP3Filt", "chHFilt", true},
    {"MP3Filt", "chLFilt", true},
    {"MP3Filt", "udHFiltF", 120},
    {"MP3Filt", "udHFiltW", 17},
    {"MP3Filt", "udLFiltF", 14000},
    {"MP3Filt", "udLFiltW", 900},
    {"MP3Expert", "Bit", false},
    {"MP3Expert", "short", false},
    {"MP3Expert", "allow", true},
    {"MP3Expert", "comply", true},
    {"MP3Expert", "crc", true},
    {"MP3Expert", "ath", 3},
    {"MP3Expert", "de", 1},
    {"MP3Prest", "preset", true},
    {"MP3Prest", "alt", true},
    {"MP3Prest", "rg_prest", 10},
    {"MP3Prest", "rg_alt", 4},
    {"wav", "mode", 2},
    {"wav", "bit", 6},
    {"wav", "channel", 0},
    {"wav", "frequency", 9},
    {"wma", "format", 12},
    {"ogg", "channel", 0},
    {"ogg", "frequency", 4},
    {"ogg", "bitrate", 14},
    {"ogg", "max bitrate", 11},
    {"ogg", "min bitrate", 6},
    {"ogg", "quality", 640},
    {"ogg", "oggvbr", true},
    {"ogg", "oggquality", true},
    {"Format", "mode", 3},
    {"Format", "retries", 19},
    {"Format", "stop", 1},
    {"Freedb", "site", 4},
    {"Freedb", "toserver", 0},
    {"Freedb", "port", "8880"},
    {"Freedb", "timeout", "2500"},
    {"Freedb", "proxy", "proxy.local:3128"},
    {"auto", "open", false},
    {"desktop", "notify", false},
    {"Time", "Time", QTime(22, 5, 10)},
    {"timeclose", "bclose", true},
    {"set", "out_name", 1},
    {"set", "out_formt", 2},
    {"record", "split", true},
    {"record", "addlib", true},
    {"autorec", "format", 2},
    {"autorec", "date", QDate(2030, 7, 14)},
    {"autorec", "begintime1", QTime(1, 2, 3)},
    {"autorec", "begintime2", QTime(4, 5, 6)},
    {"autorec", "begintime3", QTime(7, 8, 9)},
    {"autorec", "cb1", true},
    {"autorec", "cb2", false},
    {"autorec", "cb3", true},
    {"autorec", "endtime1", QTime(10, 11, 12)},
    {"autorec", "endtime2", QTime(13, 14, 15)},
    {"autorec", "endtime3", QTime(16, 17, 18)},
};

TEST_F(OptionsDialog, OkStoresEveryPageEvenPagesNeverShown) {
    dialog->show();
    // Only the first page is ever shown; every change below is on another page.
    dialog->cb_mp3_bitrate->setCurrentIndex(3);
    // A coding method other than None comes first, because None disables the VBR controls that
    // follow.
    dialog->cb_mp3vbrcm->setCurrentIndex(4);
    dialog->ud_vbr_quality->SetPosition(2);
    dialog->ck_lowpass->click();
    dialog->ud_lfilt_freq->setValue(12000);
    dialog->ck_crc->click();
    dialog->cb_de->setCurrentIndex(2);
    // This box enables the group of the next line. The order matters because click() on a disabled
    // button does nothing, so button 3 would stay unchosen.
    dialog->ck_alt->click();
    dialog->bg_alt->button(3)->click();
    // Button 2 is the custom mode, the one that enables the frequency, bit and channel lists.
    dialog->bg_wav_mode->button(2)->click();
    dialog->cb_wav_frequency->setCurrentIndex(0);
    dialog->cb_wma_format->setCurrentIndex(46);
    // Enables the quality field before its position is set.
    dialog->ck_ogg_quality->click();
    dialog->ud_ogg_quality->SetPosition(750);
    dialog->rb_secure->click();
    dialog->rb_cut->click();
    dialog->ud_retries->SetPosition(32);
    dialog->cb_site->setCurrentIndex(2);
    dialog->edt_port->setText("8880");
    dialog->edt_proxy->setText("proxy.local:3128");
    dialog->bg_source->button(2)->click();
    // The box is on by default, so this click turns it off and "auto" "open" is expected as 0.
    dialog->cb_auto->click();
    dialog->CB_SHOWD->click();
    dialog->dtpTime->setTime(QTime(23, 30, 0));
    dialog->set_cb_name->setCurrentIndex(2);
    dialog->scmb->setCurrentIndex(2);
    // Chosen before the window boxes, which are disabled while the schedule is off; the click on
    // cb_rec2 would then have no effect.
    dialog->rb_sched_special->click();
    dialog->date_time->setDate(QDate(2031, 2, 3));
    dialog->cb_rec2->click();
    dialog->begintime2->setTime(QTime(6, 15, 0));
    dialog->endtime2->setTime(QTime(7, 45, 30));
    // Guards the point of the test: if a change above had turned the page, the stored values would
    // no longer prove that unseen pages are saved.
    ASSERT_EQ(dialog->pages->currentIndex(), 0);

    // Counted right before Ok, so that only the writes Ok causes are compared.
    const int writes = store->FileWrites();
    dialog->btn_ok->click();

    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(store->FileWrites(), writes + 1); // one rewrite of temp.ini, not one per key
    // Radio buttons are stored by number: rb_secure as grab mode 2 and rb_cut as error action 2.
    // The "cb1" entry was not touched and shows that unticked windows are written too.
    ExpectStored({{"mp3", "bitrate", "3"},           {"MP3VBR", "Coding Method", "4"},
                  {"MP3VBR", "vbr quality", "2"},    {"MP3Filt", "chLFilt", "1"},
                  {"MP3Filt", "udLFiltF", "12000"},  {"MP3Expert", "crc", "1"},
                  {"MP3Expert", "de", "2"},          {"MP3Prest", "alt", "1"},
                  {"MP3Prest", "rg_alt", "3"},       {"wav", "mode", "2"},
                  {"wav", "frequency", "0"},         {"wma", "format", "46"},
                  {"ogg", "oggquality", "1"},        {"ogg", "quality", "750"},
                  {"Format", "mode", "2"},           {"Format", "stop", "2"},
                  {"Format", "retries", "32"},       {"Freedb", "site", "2"},
                  {"Freedb", "port", "8880"},        {"Freedb", "proxy", "proxy.local:3128"},
                  {"Freedb", "toserver", "2"},       {"auto", "open", "0"},
                  {"timeclose", "bclose", "1"},      {"set", "out_name", "2"},
                  {"set", "out_formt", "2"},         {"autorec", "format", "2"},
                  {"autorec", "cb2", "1"},           {"autorec", "cb1", "0"}});
    // Times and dates are read back as values, because their stored text depends on the locale.
    SettingsStore reader(path);
    EXPECT_EQ(reader.ReadTime("Time", "Time", {}), QTime(23, 30, 0));
    EXPECT_EQ(reader.ReadDate("autorec", "date", {}), QDate(2031, 2, 3));
    EXPECT_EQ(reader.ReadTime("autorec", "begintime2", {}), QTime(6, 15, 0));
    EXPECT_EQ(reader.ReadTime("autorec", "endtime2", {}), QTime(7, 45, 30));
    // Ok also passes the chosen schedule mode to the shared state, not only to the file.
    EXPECT_EQ(context.state.ScheduleMode, 2);
    // The output folder belongs to the folder browser, not to Ok.
    EXPECT_EQ(Stored("video", "path"), "<missing>");
}

TEST_F(OptionsDialog, DefaultThenOkStoresTheDefaultsAndDefaultThenCloseStoresNothing) {
    for (const Key &k : kDefaultKeys)
        store->WriteString(k.section, k.key, "1");
    // These two replace the "1" written by the loop with values unlike their defaults, 8 and 9.
    // The first is checked again after the dialog is reopened.
    store->WriteString("wav", "frequency", "3");
    store->WriteString("wma", "format", "46");
    dialog->show();

    // Taken after the dialog is shown, so the comparison covers exactly Default followed by Close.
    const QByteArray before = FileBytes();
    dialog->btn_default->click();
    dialog->btn_close->click();
    EXPECT_EQ(FileBytes(), before);
    EXPECT_FALSE(dialog->isVisible());

    dialog->show();
    // The stored 3 rather than the default 8 shows that the earlier Default changed only the
    // controls, and that Close dropped it.
    EXPECT_EQ(dialog->cb_wav_frequency->currentIndex(), 3) << "showing reloads the store";
    dialog->btn_default->click();
    dialog->btn_ok->click();
    ExpectStored(kDefaultKeys);
}

// Runs in three stages on one store: unusual values must survive loading and Ok unchanged, then
// Default and Ok must bring back the defaults and leave the rest, and lastly the two tables are
// checked against the dialog's own list of options.
TEST_F(OptionsDialog, EverySettingRoundTripsAndDefaultRestoresEachDefault) {
    for (const Value &v : kOtherValues) {
        // The variant's type picks the matching write call, so the file holds each value in the
        // form the store itself gives it. Text such as the port takes the default branch.
        switch (v.value.typeId()) {
        case QMetaType::Bool:
            store->WriteBool(v.section, v.key, v.value.toBool());
            break;
        case QMetaType::Int:
            store->WriteInteger(v.section, v.key, v.value.toInt());
            break;
        case QMetaType::QTime:
            store->WriteTime(v.section, v.key, v.value.toTime());
            break;
        case QMetaType::QDate:
            store->WriteDate(v.section, v.key, v.value.toDate());
            break;
        default:
            store->WriteString(v.section, v.key, v.value.toString());
        }
    }
    // As the store wrote them: times and dates in the locale's text.
    std::map<QString, QString> written;
    // The section is part of the name because keys repeat: "channel" and "frequency" each occur
    // under mp3, wav and ogg.
    const auto id = [](const Value &v) { return QString::fromLatin1(v.section) + '/' + v.key; };
    for (const Value &v : kOtherValues)
        written[id(v)] = Stored(v.section, v.key);

    // The shutdown controls are filled once at start-up, the rest at each showing.
    dialog->LoadShutdownControls();
    // No control is touched between showing and Ok, so a text that differs afterwards comes from
    // loading or saving. A key loaded into another key's control would come back with that
    // control's value.
    dialog->show();
    dialog->btn_ok->click();
    for (const Value &v : kOtherValues)
        EXPECT_EQ(Stored(v.section, v.key), written[id(v)]) << v.section << " / " << v.key;

    dialog->show();
    dialog->btn_default->click();
    dialog->btn_ok->click();
    ExpectStored(kDefaultKeys);
    // "Default" leaves the shutdown time and the schedule as they are.
    for (const Value &v : kOtherValues) {
        // True when Default is expected to change the key. For "timeclose" "bclose" it is, for
        // "Time" "Time" it is not. The names are wrapped in QLatin1String to compare their text,
        // as == on two char pointers would compare addresses.
        const bool reset = std::any_of(kDefaultKeys.begin(), kDefaultKeys.end(), [&](const Key &k) {
            return QLatin1String(k.section) == QLatin1String(v.section) && QLatin1String(k.key) == QLatin1String(v.key);
        });
        if (!reset) {
            EXPECT_EQ(Stored(v.section, v.key), written[id(v)]) << v.section << " / " << v.key;
        }
    }

    // Each stored setting of the dialog is in the tables above: a new one gets its cases.
    const auto listed = [](const auto &table, const Tfm_settingOptions::Option &o) {
        // The table's type is left open because the lambda searches both the Key and the Value
        // lists.
        return std::any_of(table.begin(), table.end(), [&](const auto &k) {
            return QLatin1String(k.section) == QLatin1String(o.section) && QLatin1String(k.key) == QLatin1String(o.key);
        });
    };
    using namespace Tfm_settingOptions;
    for (const Option &o : Tfm_setting::StoredOptions()) {
        // The steps are bit flags. An option needs a round-trip value if it is saved and also
        // loaded, whether at each showing or at start-up; one that is only saved has nothing to
        // come back to.
        if ((o.steps & kSave) && (o.steps & (kLoad | kStartUp))) {
            EXPECT_TRUE(listed(kOtherValues, o)) << o.section << " / " << o.key;
        }
        // Tested apart from the condition above, so an option can be required in one table, in
        // both or in neither.
        if (o.steps & kReset) {
            EXPECT_TRUE(listed(kDefaultKeys, o)) << o.section << " / " << o.key;
        }
    }
}

TEST_F(OptionsDialog, CloseDiscardsChangesAtTheNextShowing) {
    store->WriteInteger("mp3", "bitrate", 4);
    dialog->show();
    EXPECT_EQ(dialog->cb_mp3_bitrate->currentIndex(), 4);
    // Read after the store's own write of 4, so equal bytes mean that none of the following
    // changes reached the file.
    const QByteArray before = FileBytes();
    dialog->cb_mp3_bitrate->setCurrentIndex(12);
    dialog->txtCommLine->setPlainText("-b 64");
    dialog->cb_name->setCurrentIndex(2);
    dialog->btn_close->click();
    EXPECT_EQ(FileBytes(), before);

    dialog->show();
    // The unsaved 12 is gone because showing the dialog loads the stored 4 again.
    EXPECT_EQ(dialog->cb_mp3_bitrate->currentIndex(), 4);
    // These two are never stored and keep what was typed until the program ends.
    EXPECT_EQ(dialog->txtCommLine->toPlainText(), "-b 64");
    EXPECT_EQ(dialog->cb_name->currentIndex(), 2);
}

TEST_F(OptionsDialog, LoadingShowsTheStoreAsTheListsCanHoldIt) {
    store->WriteString("video", "path", "/srv/music");
    store->WriteInteger("mp3", "frequency", 42);  // no such entry
    store->WriteInteger("wav", "mode", 7);         // beyond the group's last
    store->WriteInteger("Format", "mode", 9);      // outside the four grab modes
    store->WriteString("MP3VBR", "vbrck", "2");   // any non-zero is true
    store->WriteString("MP3Expert", "Bit", "yes"); // unparsable: the default (true)
    dialog->show();

    // The field shows the folder with a closing separator, which the stored path lacks.
    EXPECT_EQ(dialog->ed_out->text(), "/srv/music/");
    // The three out-of-range numbers are handled differently: a list shows no selection, the WAV
    // group settles on its last button, 2, and GrabMode keeps the 9 with none of its four buttons
    // checked.
    EXPECT_EQ(dialog->cb_mp3_frequency->currentIndex(), -1);
    EXPECT_EQ(dialog->bg_wav_mode->checkedId(), 2);
    EXPECT_EQ(dialog->GrabMode, 9);
    for (QRadioButton *b : {dialog->rb_burst, dialog->rb_synch, dialog->rb_secure, dialog->rb_paranoid})
        EXPECT_FALSE(b->isChecked());
    EXPECT_TRUE(dialog->ck_vbr_header->isChecked());
    EXPECT_TRUE(dialog->ck_bit->isChecked());
    EXPECT_EQ(dialog->lab_title->text(), "Schedule");

    store->WriteString("video", "path", "/");
    // Loading happens when the dialog appears, and show() on a visible dialog does nothing, so it
    // has to be hidden first.
    dialog->hide();
    dialog->show();
    EXPECT_EQ(dialog->ed_out->text(), "/") << "a root keeps its one separator";
}

TEST_F(OptionsDialog, TreeEntriesShowTheirPageAndHeader) {
    dialog->show();
    struct Case {
        int position;
        const char *header;
        QWidget *control; // a control on the page the entry shows
    };
    // Positions 3 and 4 lead to the same page and header. Position 0 comes last, so the first page
    // is reached by a real change from another one instead of being the page already open.
    const Case cases[] = {
        {1, "Set Record", dialog->cb_rd},          {2, "Set Ripper", dialog->driveCombo},
        {3, "Set MP3 General", dialog->cb_mp3_bitrate}, {4, "Set MP3 General", dialog->cb_mp3_bitrate},
        {5, "Set MP3 VBR", dialog->cb_mp3vbrcm},   {6, "Set MP3 Filter", dialog->ck_highpass},
        {7, "Set MP3 Expert", dialog->ck_crc},     {8, "Set MP3 Presets", dialog->ck_preset},
        {9, "Set MP3 Command Line", dialog->txtCommLine}, {10, "Set WAV Format", dialog->cb_wav_bit},
        {11, "Set WMA Format", dialog->cb_wma_format}, {12, "Set OGG Format", dialog->ck_ogg_vbr},
        {0, "Schedule", dialog->cb_auto},
    };
    for (const Case &c : cases) {
        dialog->ShowPage(c.position);
        EXPECT_EQ(dialog->lab_title->text(), c.header) << c.position;
        // Looks for a known control on the current page, so the test does not depend on the order
        // of the pages in the stack.
        EXPECT_TRUE(dialog->pages->currentWidget()->isAncestorOf(c.control)) << c.position;
    }
}

// The rows run in order on one dialog and each builds on the state the previous one left. Many
// actions are clicks that toggle, so moving, adding or removing a row changes what later rows
// start from.
TEST_F(OptionsDialog, ControlRulesHoldAfterEveryChange) {
    dialog->show();
    Tfm_setting &d = *dialog;
    struct Case {
        const char *name;
        std::function<void()> act;
        // Only the widgets listed are checked, each with the enabled state it must have after the
        // action.
        std::vector<std::pair<QWidget *, bool>> enabled;
    };
    // Some links between rows: Default sets the coding method back to None and clears the filters,
    // so the next click ticks high-pass; the low-pass row then unticks it. The disabled-schedule
    // row ticks window 1 first, which is why the every-day row finds its begin and end times
    // enabled but those of window 2 not.
    const std::vector<Case> cases = {
        {"coding method None", [&] { d.cb_mp3vbrcm->setCurrentIndex(0); },
         {{d.cb_mp3vbr_bitrate, false}, {d.edt_vbr_quality, false}, {d.ud_vbr_quality, false},
          {d.ck_vbr_header, false}, {d.ck_enforce_min, false}}},
        {"coding method New", [&] { d.cb_mp3vbrcm->setCurrentIndex(3); },
         {{d.cb_mp3vbr_bitrate, true}, {d.edt_vbr_quality, true}, {d.ud_vbr_quality, true},
          {d.ck_vbr_header, true}, {d.ck_enforce_min, true}}},
        {"Default while New", [&] { d.btn_default->click(); },
         {{d.cb_mp3vbr_bitrate, false}, {d.ck_vbr_header, false}}},
        {"high-pass ticked", [&] { d.ck_highpass->click(); },
         {{d.ud_hfilt_freq, true}, {d.ud_hfilt_width, true}, {d.lab_hfilt_width, true},
          {d.ud_lfilt_freq, false}, {d.ud_lfilt_width, false}, {d.lab_lfilt_width, false}}},
        {"low-pass ticked, high-pass unticked", [&] { d.ck_lowpass->click(); d.ck_highpass->click(); },
         {{d.ud_hfilt_freq, false}, {d.lab_hfilt_width, false}, {d.ud_lfilt_freq, true},
          {d.ud_lfilt_width, true}, {d.lab_lfilt_width, true}}},
        {"Preset ticked", [&] { d.ck_preset->click(); },
         {{d.rg_prest, true}, {d.ck_alt, false}, {d.rg_alt, false}}},
        {"Preset unticked", [&] { d.ck_preset->click(); },
         {{d.rg_prest, false}, {d.ck_alt, true}, {d.rg_alt, false}}},
        {"Alt-Preset ticked", [&] { d.ck_alt->click(); },
         {{d.rg_alt, true}, {d.ck_preset, false}, {d.rg_prest, false}}},
        {"Alt-Preset unticked", [&] { d.ck_alt->click(); },
         {{d.rg_alt, false}, {d.ck_preset, true}, {d.rg_prest, false}}},
        {"WAV custom", [&] { d.bg_wav_mode->button(2)->click(); },
         {{d.cb_wav_frequency, true}, {d.cb_wav_bit, true}, {d.cb_wav_channel, true}}},
        {"WAV best", [&] { d.bg_wav_mode->button(1)->click(); },
         {{d.cb_wav_frequency, false}, {d.cb_wav_bit, false}, {d.cb_wav_channel, false}}},
        {"OGG VBR ticked", [&] { d.ck_ogg_vbr->click(); },
         {{d.ck_ogg_quality, false}, {d.cb_ogg_min, true}, {d.cb_ogg_max, true}}},
        {"OGG VBR unticked, Quality ticked", [&] { d.ck_ogg_vbr->click(); d.ck_ogg_quality->click(); },
         {{d.ck_ogg_vbr, false}, {d.cb_ogg_min, false}, {d.edt_ogg_quality, true},
          {d.ud_ogg_quality, true}}},
        {"OGG Quality unticked", [&] { d.ck_ogg_quality->click(); },
         {{d.ck_ogg_vbr, true}, {d.edt_ogg_quality, false}, {d.ud_ogg_quality, false}}},
        {"schedule disabled", [&] { d.cb_rec1->setChecked(true); d.rb_sched_disabled->click(); },
         {{d.date_time, false}, {d.cb_rec1, false}, {d.Begintime1, false}, {d.endtime3, false}}},
        {"every day", [&] { d.rb_sched_everyday->click(); },
         {{d.date_time, false}, {d.cb_rec1, true}, {d.Begintime1, true}, {d.endtime1, true},
          {d.cb_rec2, true}, {d.begintime2, false}, {d.endtime2, false}}},
        {"special day, window 2 ticked", [&] { d.rb_sched_special->click(); d.cb_rec2->click(); },
         {{d.date_time, true}, {d.begintime2, true}, {d.endtime2, true}, {d.begintime3, false}}},
        {"shutdown ticked", [&] { d.CB_SHOWD->click(); }, {{d.dtpTime, true}}},
        {"shutdown unticked", [&] { d.CB_SHOWD->click(); }, {{d.dtpTime, false}}},
    };
    // The widgets carry no name in the message, so a failure shows the row and the widget's class.
    for (const Case &c : cases) {
        c.act();
        for (const auto &[widget, on] : c.enabled)
            EXPECT_EQ(widget->isEnabled(), on) << c.name << ": " << widget->metaObject()->className();
    }

    // Default has put the grab mode back to 0, so burst comes last; clicked first, it would match
    // the value already there and prove nothing.
    const std::pair<QRadioButton *, int> grab[] = {
        {d.rb_paranoid, 3}, {d.rb_synch, 1}, {d.rb_secure, 2}, {d.rb_burst, 0}};
    for (const auto &[button, value] : grab) {
        button->click();
        EXPECT_EQ(d.GrabMode, value);
    }
    // Stop, with value 0, is last for the same reason.
    const std::pair<QRadioButton *, int> action[] = {{d.rb_cut, 2}, {d.rb_silence, 1}, {d.rb_stop, 0}};
    for (const auto &[button, value] : action) {
        button->click();
        EXPECT_EQ(d.ErrorAction, value);
    }
}

// The rules must hold from stored values alone, with no click to trigger them. The store is filled
// before the dialog is shown because that is when it loads.
TEST_F(OptionsDialog, LoadingAppliesTheRules) {
    store->WriteInteger("MP3VBR", "Coding Method", 0);
    store->WriteBool("MP3Filt", "chHFilt", true);
    // A loaded Preset must disable Alt-Preset but stay enabled itself, or it could not be
    // unticked.
    store->WriteBool("MP3Prest", "preset", true);
    store->WriteInteger("wav", "mode", 2);
    store->WriteBool("ogg", "oggvbr", true);
    store->WriteInteger("autorec", "format", 1);
    // Only window 3 is stored as ticked, so its begin time is enabled while that of window 1 stays
    // disabled, even though the schedule is on.
    store->WriteBool("autorec", "cb3", true);
    dialog->show();
    EXPECT_FALSE(dialog->cb_mp3vbr_bitrate->isEnabled());
    EXPECT_TRUE(dialog->ud_hfilt_freq->isEnabled());
    EXPECT_TRUE(dialog->rg_prest->isEnabled());
    EXPECT_TRUE(dialog->ck_preset->isEnabled());
    EXPECT_FALSE(dialog->ck_alt->isEnabled());
    EXPECT_TRUE(dialog->cb_wav_bit->isEnabled());
    EXPECT_FALSE(dialog->ck_ogg_quality->isEnabled());
    EXPECT_TRUE(dialog->rb_sched_everyday->isChecked());
    // Loading sets the shared schedule mode as well, before Ok is ever pressed.
    EXPECT_EQ(context.state.ScheduleMode, 1);
    EXPECT_TRUE(dialog->begintime3->isEnabled());
    EXPECT_FALSE(dialog->Begintime1->isEnabled());
}

TEST_F(OptionsDialog, DigitFieldsTurnOtherKeysIntoBackspace) {
    dialog->show();
    for (QLineEdit *edit : {dialog->edt_port, dialog->edt_timeout, dialog->edt_ogg_quality}) {
        // The OGG quality field is disabled while its box is unticked, and a disabled widget takes
        // no typed keys.
        edit->setEnabled(true);
        edit->clear();
        // The 1 is typed, the a deletes it, and the 2 is then alone in the field.
        QTest::keyClicks(edit, "1a2");
        EXPECT_EQ(edit->text(), "2") << "the letter erased the 1";
        // Appending gives 234, and a real Backspace takes off the 4.
        QTest::keyClicks(edit, "34");
        QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(edit->text(), "23");
        // Moves the caret between the 2 and the 3, so the space deletes the 2 and leaves the 3.
        QTest::keyClick(edit, Qt::Key_Left);
        QTest::keyClicks(edit, " ");
        EXPECT_EQ(edit->text(), "3") << "the erase happens before the caret";
    }
}

TEST_F(OptionsDialog, FolderBrowserChoiceIsStoredAtOnce) {
    QString startedAt;
    QString answer = dir.filePath("chosen");
    // Replaces the folder browser. It notes where the browser would open and returns answer,
    // captured by reference, so the test can change the reply later.
    dialog->ChooseFolder = [&](const QString &start) {
        startedAt = start;
        return answer;
    };
    dialog->show();
    dialog->Button7->click();
    // The path is stored as chosen; only the field adds the closing separator.
    EXPECT_EQ(Stored("video", "path"), answer);
    EXPECT_EQ(dialog->ed_out->text(), answer + "/");
    dialog->btn_close->click();
    EXPECT_EQ(Stored("video", "path"), answer) << "kept although the dialog was closed";

    dialog->show();
    answer.clear(); // cancelled
    // An empty reply means cancelled and must leave the stored path alone. The browser is opened
    // at the field's text, which is why startedAt ends in a separator.
    dialog->Button7->click();
    EXPECT_EQ(startedAt, dir.filePath("chosen") + "/");
    EXPECT_EQ(Stored("video", "path"), dir.filePath("chosen"));
}

TEST_F(OptionsDialog, FailedWriteKeepsTheDialogOpenAndSaysWhy) {
    QString shown;
    // Catches the message as text so that it can be checked.
    dialog->ShowError = [&](const QString &m) { shown = m; };
    dialog->show();
    // Makes sure the file exists before its permissions are changed.
    store->WriteInteger("mp3", "bitrate", 9);
    // The file and its folder are both made read-only, so neither writing in place nor putting a
    // new file in its place can succeed.
    QFile::setPermissions(path, QFile::ReadOwner);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    dialog->btn_ok->click();
    // Given back before the checks, so the temporary folder can be emptied and removed whatever
    // their outcome.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(shown.startsWith("Unable to write to")) << shown.toStdString();
    // The dialog must stay open after a failed Ok, since closing it would discard the changes at
    // the next showing.
    EXPECT_TRUE(dialog->isVisible());
}

} // namespace
