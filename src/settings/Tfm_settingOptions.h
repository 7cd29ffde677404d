#pragma once

#include <QStringList>
#include <QVariant>
#include <variant>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QSpinBox;
class QTimeEdit;
class SettingsStore;
class Tfm_setting;
class Tfm_settingUpDown;

// The settings the Options dialog keeps in the store, one row per key: where it is stored, the
// control that holds it, the default a missing or unreadable value reads as, and when the row
// takes part. The one table (Tfm_setting::StoredOptions) drives LoadOptions, SaveOptions and
// "Default", so a key and its default are written down once. User-interface thread only.
namespace Tfm_settingOptions {

enum class Form { Integer, Bool, String, Time, Date };

// When a row takes part; a row may take part in several.
enum Step : unsigned {
    kLoad = 1,     // LoadOptions, at start-up and at each showing
    kStartUp = 2,  // only the start-up fill (the shutdown controls), never reloaded
    kSave = 4,     // Ok
    kReset = 8,    // "Default"
    kEncoder = 16, // read by the encoder configuration: Ok writes it before the OGG check
};

// A drop-down list whose position is stored; `entries` fills it, in the stored order.
struct ListControl {
    QComboBox *Tfm_setting::*list;
    QStringList (*entries)();
};
// A radio group whose position is stored (the buttons' ids count from 0).
struct GroupControl {
    QButtonGroup *Tfm_setting::*group;
};
struct CheckControl {
    QCheckBox *Tfm_setting::*box;
};
struct UpDownControl {
    Tfm_settingUpDown *Tfm_setting::*upDown;
};
struct SpinControl {
    QSpinBox *Tfm_setting::*spin;
};
struct TextControl {
    QLineEdit *Tfm_setting::*edit;
};
struct TimeControl {
    QTimeEdit *Tfm_setting::*picker;
};
struct DateControl {
    QDateEdit *Tfm_setting::*picker;
};
// A value the dialog holds outside one control (the grab mode, the schedule mode, ...). A get
// that answers an invalid QVariant stores nothing.
struct ValueControl {
    Form form;
    QVariant (*get)(const Tfm_setting &);
    void (*set)(Tfm_setting &, const QVariant &);
};

using Control = std::variant<ListControl, GroupControl, CheckControl, UpDownControl, SpinControl,
                             TextControl, TimeControl, DateControl, ValueControl>;

// What a missing or unreadable value reads as: a fixed value, or one taken when it is read
// (the current time, today, the default output folder).
struct Fallback {
    Fallback() = default;
    Fallback(int v) : value(v) {}
    Fallback(bool v) : value(v) {}
    Fallback(const char *v) : value(QString::fromLatin1(v)) {}
    Fallback(QVariant (*compute)()) : compute(compute) {}
    QVariant Get() const { return compute ? compute() : value; }

    QVariant value;
    QVariant (*compute)() = nullptr;
};

struct Option {
    const char *section;
    const char *key;
    Control control;
    Fallback fallback;
    unsigned steps;
    // What "Default" sets where it differs from the fallback; empty: the fallback.
    QVariant resetTo = {};
};

Form FormOf(const Option &option);

void Load(const Option &option, const SettingsStore &store, Tfm_setting &dialog);
void Save(const Option &option, SettingsStore &store, const Tfm_setting &dialog);
void Reset(const Option &option, Tfm_setting &dialog);
// Gives every list its entries; run once, after the pages are built.
void FillLists(Tfm_setting &dialog);

} // namespace Tfm_settingOptions
