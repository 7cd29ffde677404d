/*
 * Builds the dialog's window: a tree of page names on the left, a title and a stack of pages on
 * the right, three buttons below. BuildFrame calls the Build functions, which create the widgets,
 * keep them in the dialog's members and connect them to the Apply rules and click handlers. A
 * choice in the tree reaches ShowPage as a position in kTree, whose row gives the title and the
 * page. The order of the Page values, and of the pages added to the stack, must stay the same.
 * Controls must exist before the options table loads values into them.
 */
#include "settings/Tfm_setting.h"

#include "settings/Tfm_settingLists.h"
#include "settings/Tfm_settingUpDown.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

// The dialog's frame and pages. The stored lists get their entries from the options table
// once every page is built.

namespace {

// The values double as indexes into the page stack, from kGeneral = 0 to kOgg = 11. A new page
// must be put at the same place here and in the addWidget calls of BuildFrame, or the tree opens
// the wrong pages.
enum Page { kGeneral, kRecord, kRipper, kMp3General, kVbr, kFilter, kExpert, kPresets,
            kCommandLine, kWav, kWma, kOgg };

// One row of the tree. The parent must stand earlier in kTree than its children, because
// BuildFrame looks it up among the items already made. Position and page are different numbers:
// "VBR" is position 5 with parent 3, but its page is 4, as "MP3" and "General" share one page.
struct TreeEntry {
    const char *text;
    int parent; // tree position of the parent, -1 for a top entry
    const char *header;
    Page page;
};

// Positions count through the whole tree from 0; the position is what a click shows.
const TreeEntry kTree[] = {
    {"More Set", -1, "Schedule", kGeneral},
    {"Record Set", 0, "Set Record", kRecord},
    {"Ripper Set", 0, "Set Ripper", kRipper},
    {"MP3", -1, "Set MP3 General", kMp3General},
    {"General", 3, "Set MP3 General", kMp3General},
    {"VBR", 3, "Set MP3 VBR", kVbr},
    {"Filtering", 3, "Set MP3 Filter", kFilter},
    {"Expert", 3, "Set MP3 Expert", kExpert},
    {"Presets", 3, "Set MP3 Presets", kPresets},
    {"Command Line", 3, "Set MP3 Command Line", kCommandLine},
    {"WAV", -1, "Set WAV Format", kWav},
    {"WMA", -1, "Set WMA Format", kWma},
    {"OGG", -1, "Set OGG Format", kOgg},
};

// Empty until the options table fills it.
QComboBox *MakeList(QWidget *parent) { return new QComboBox(parent); }

// For a list that has no row in the options table. A list that has one must be made empty, since
// FillLists appends and its entries would appear twice.
QComboBox *MakeList(const QStringList &entries, QWidget *parent) {
    auto *c = new QComboBox(parent);
    c->addItems(entries);
    return c;
}

// Builds a titled box of radio buttons whose ids equal their positions in entries, so checkedId
// can be stored as it is. The button group handed back through the pointer is a child of the box
// and is deleted with it. No button is ticked yet.
QGroupBox *MakeRadioGroup(const QString &title, const QStringList &entries, int columns,
                          QButtonGroup **group, QWidget *parent) {
    auto *box = new QGroupBox(title, parent);
    auto *grid = new QGridLayout(box);
    *group = new QButtonGroup(box);
    // Division rounded up: 5 entries in 4 columns give (5 + 3) / 4 = 2 rows. columns must be above
    // 0. With no entries rows is 0, but the loop that divides by it does not run.
    const int rows = (int(entries.size()) + columns - 1) / columns;
    for (int i = 0; i < entries.size(); ++i) {
        auto *b = new QRadioButton(entries[i], box);
        (*group)->addButton(b, i);
        // Fills downwards first, then to the right: with 2 rows, entry 3 goes to row 1, column 1.
        // The id stays 3 whatever the layout, so changing the number of columns does not alter
        // stored values.
        grid->addWidget(b, i % rows, i / rows);
    }
    return box;
}

// Shows seconds too, on a 24-hour clock. The time itself is left to the caller, as a new time
// field stands at midnight.
QTimeEdit *MakeTime(QWidget *parent) {
    auto *t = new QTimeEdit(parent);
    t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return t;
}

// A number field the user cannot type in; its up-down changes it. Read-only stops typing, not
// setText from code. setText does cut text to maxLength, so that must hold the largest number: 1
// digit for 9, 2 for 32.
QLineEdit *MakeDigitsField(QWidget *parent, int maxLength) {
    auto *e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setMaxLength(maxLength);
    e->setFixedWidth(40);
    return e;
}

// A caption that names its field for screen readers (and takes the field's focus on a click
// of its mnemonic). Keep both under one parent: the name is looked up among the siblings.
QLabel *Caption(const QString &text, QWidget *field, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setBuddy(field);
    return label;
}

// The layout makes each widget a child of the row, whatever parent it was created with. A caption
// and its field passed together therefore end up as siblings again, as Caption asks.
QWidget *Row(QWidget *parent, std::initializer_list<QWidget *> widgets) {
    auto *w = new QWidget(parent);
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    for (QWidget *x : widgets)
        h->addWidget(x);
    // Takes up the spare width, so the widgets stay together at the left instead of spreading over
    // the row.
    h->addStretch();
    return w;
}

} // namespace
void Tfm_setting::BuildFrame() {
    tv_setting = new QTreeWidget(this);
    tv_setting->setHeaderHidden(true);
    tv_setting->setAccessibleName(QStringLiteral("Option pages"));
    tv_setting->setFixedWidth(140);
    // Holds the items by tree position, so that a row can find its parent by index. Giving the
    // tree or the parent item to the constructor both places the item and hands over its
    // ownership.
    std::vector<QTreeWidgetItem *> items;
    for (int i = 0; i < int(std::size(kTree)); ++i) {
        QTreeWidgetItem *item =
            kTree[i].parent < 0 ? new QTreeWidgetItem(tv_setting)
                                : new QTreeWidgetItem(items[size_t(kTree[i].parent)]);
        item->setText(0, QString::fromLatin1(kTree[i].text));
        // The click handler gets an item, not a position, so the item carries its own. ShowPage
        // depends on this number being the index into kTree.
        item->setData(0, Qt::UserRole, i);
        items.push_back(item);
    }
    tv_setting->expandAll();
    // ShowPage uses lab_title and pages, which are created only further down, so no tree item may
    // be made current before they exist.
    connect(tv_setting, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) {
                // The current item is null when the tree has none left, for instance after it is
                // emptied.
                if (current)
                    ShowPage(current->data(0, Qt::UserRole).toInt());
            });

    lab_title = new QLabel(this);
    QFont f = lab_title->font();
    f.setBold(true);
    lab_title->setFont(f);

    pages = new QStackedWidget(this);
    // The index of each page is the order of these calls, and it must follow enum Page. The pages
    // are made without a parent; the stack takes them over here.
    pages->addWidget(BuildGeneralPage());
    pages->addWidget(BuildRecordPage());
    pages->addWidget(BuildRipperPage());
    pages->addWidget(BuildMp3GeneralPage());
    pages->addWidget(BuildVbrPage());
    pages->addWidget(BuildFilterPage());
    pages->addWidget(BuildExpertPage());
    pages->addWidget(BuildPresetsPage());
    pages->addWidget(BuildCommandLinePage());
    pages->addWidget(BuildWavPage());
    pages->addWidget(BuildWmaPage());
    pages->addWidget(BuildOggPage());

    btn_ok = new QPushButton(QStringLiteral("Ok"), this);
    btn_default = new QPushButton(QStringLiteral("Default"), this);
    btn_close = new QPushButton(QStringLiteral("Close"), this);
    // In a QDialog push buttons are auto-default, so Enter in an edit field would press one of
    // them. With this off, finishing an entry with Enter does not store, reset or close anything.
    btn_ok->setAutoDefault(false);
    btn_default->setAutoDefault(false);
    btn_close->setAutoDefault(false);
    connect(btn_ok, &QPushButton::clicked, this, &Tfm_setting::btn_okClick);
    connect(btn_default, &QPushButton::clicked, this, &Tfm_setting::btn_defaultClick);
    connect(btn_close, &QPushButton::clicked, this, &Tfm_setting::btn_closeClick);

    auto *right = new QVBoxLayout;
    right->addWidget(lab_title);
    right->addWidget(pages, 1);
    auto *top = new QHBoxLayout;
    top->addWidget(tv_setting);
    top->addLayout(right, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn_ok);
    buttons->addWidget(btn_default);
    buttons->addWidget(btn_close);
    // Installs itself as the window's layout, and the inner layouts, made without a parent, pass
    // to it. The stretch of 1 gives spare height to the pages, not to the button row; the tree
    // keeps its fixed 140 pixels.
    auto *main = new QVBoxLayout(this);
    main->addLayout(top, 1);
    main->addLayout(buttons);
}

QWidget *Tfm_setting::BuildGeneralPage() {
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);

    // The text stands only until the "video" / "path" row is loaded over it. The field is
    // read-only, so the user changes the folder through the button beside it.
    ed_out = new QLineEdit(QStringLiteral("C:\\My Music"), page);
    ed_out->setReadOnly(true);
    Button7 = new QPushButton(QStringLiteral("..."), page);
    Button7->setFixedWidth(30);
    Button7->setAutoDefault(false);
    connect(Button7, &QPushButton::clicked, this, &Tfm_setting::Button7Click);
    Button7->setAccessibleName(QStringLiteral("Choose the output folder"));
    auto *dirRow = new QHBoxLayout;
    dirRow->addWidget(Caption(QStringLiteral("Directory select:"), ed_out, page));
    dirRow->addWidget(ed_out, 1);
    dirRow->addWidget(Button7);
    v->addLayout(dirRow);

    cb_auto = new QCheckBox(QStringLiteral(" When the conversion finished,the output folder will"),
                            page);
    // The sentence runs on in the label added next, which is not part of the check box: a click on
    // that second line does not tick it.
    v->addWidget(cb_auto);
    v->addWidget(new QLabel(QStringLiteral("be opened automatically."), page));

    auto *form = new QFormLayout;
    set_cb_name = MakeList(page);
    // Gets its entries at once because no options row refers to it, unlike the lists before and
    // after it, which FillLists fills.
    cb_name = MakeList(Tfm_settingLists::RipperNaming(), page);
    scmb = MakeList(page);
    form->addRow(QStringLiteral("Directory name to be created by record:  "), set_cb_name);
    form->addRow(QStringLiteral("Directory name to be created by ripper: "), cb_name);
    form->addRow(QStringLiteral("Out Format:"), scmb);
    v->addLayout(form);

    CB_SHOWD = new QCheckBox(QStringLiteral("Automatically Shut down your computer "), page);
    dtpTime = MakeTime(page);
    // A starting value; the row "Time" / "Time" puts the stored time over it in the start-up fill.
    dtpTime->setTime(QTime::currentTime());
    dtpTime->setAccessibleName(QStringLiteral("Shut down at"));
    v->addWidget(CB_SHOWD);
    v->addWidget(Row(page, {dtpTime, new QLabel(QStringLiteral("at the time you set."), page)}));
    // toggled also fires when a load changes the box, so the rule follows the store as well as the
    // mouse. It does not fire when false is loaded into a box that is already clear.
    connect(CB_SHOWD, &QCheckBox::toggled, this, &Tfm_setting::ApplyShutdownRule);
    ck_notify = new QCheckBox(QStringLiteral("Notify of a new track while the window is hidden"),
                              page);
    v->addWidget(ck_notify);
    v->addStretch();
    return page;
}

// This page is itself a tab widget: one tab for the source of the recording, one for the schedule.
// Both tabs are made without a parent and pass to the tab widget in addTab.
QWidget *Tfm_setting::BuildRecordPage() {
    auto *tabs = new QTabWidget;

    auto *source = new QWidget;
    auto *sv = new QVBoxLayout(source);
    auto *device = new QGroupBox(QStringLiteral("Recording Device "), source);
    auto *dv = new QVBoxLayout(device);
    // Created empty. The device list is stored by index through the "rd" row, which skips the save
    // while nothing is selected, so its order must mean the same from one run to the next.
    cb_rd = new QComboBox(device);
    cb_rdson = new QComboBox(device);
    dv->addWidget(Caption(QStringLiteral("Device:"), cb_rd, device));
    dv->addWidget(cb_rd);
    dv->addWidget(Caption(QStringLiteral("Input line:"), cb_rdson, device));
    dv->addWidget(cb_rdson);
    auto *volume = new QGroupBox(QStringLiteral("Recording Volume"), source);
    auto *vv = new QVBoxLayout(volume);
    tb_rd = new QSlider(Qt::Horizontal, volume);
    tb_rd->setRange(0, 66535); // the recorder's own scale, not 65535
    tb_rd->setAccessibleName(QStringLiteral("Recording volume"));
    vv->addWidget(tb_rd);
    vv->addWidget(new QLabel(QStringLiteral("Please low the volume as possible. The lower the "),
                             volume));
    vv->addWidget(new QLabel(QStringLiteral("volume, the better the quality. "), volume));
    ck_split = new QCheckBox(QStringLiteral("Split at each new title"), source);
    ck_addlib = new QCheckBox(QStringLiteral("Add recordings to the library"), source);
    sv->addWidget(device);
    sv->addWidget(volume);
    sv->addWidget(ck_split);
    sv->addWidget(ck_addlib);
    sv->addStretch();
    tabs->addTab(source, QStringLiteral("Recording Source"));

    auto *schedule = new QWidget;
    auto *grid = new QGridLayout(schedule);
    rb_sched_disabled = new QRadioButton(QStringLiteral("Disabled schedule"), schedule);
    rb_sched_everyday = new QRadioButton(QStringLiteral("Every Day"), schedule);
    rb_sched_special = new QRadioButton(QStringLiteral("Special Day"), schedule);
    date_time = new QDateEdit(QDate::currentDate(), schedule);
    date_time->setCalendarPopup(true);
    date_time->setAccessibleName(QStringLiteral("Special day"));
    grid->addWidget(rb_sched_disabled, 0, 0);
    grid->addWidget(rb_sched_everyday, 0, 1);
    grid->addWidget(rb_sched_special, 0, 2);
    grid->addWidget(date_time, 0, 3);
    // These hold the addresses of the dialog's members, not widgets, so that one loop can create
    // the three times and fill the members. The members are unset until the loop has passed them.
    QCheckBox **boxes[] = {&cb_rec1, &cb_rec2, &cb_rec3};
    QTimeEdit **begins[] = {&Begintime1, &begintime2, &begintime3};
    QTimeEdit **ends[] = {&endtime1, &endtime2, &endtime3};
    for (int k = 0; k < 3; ++k) {
        *boxes[k] = new QCheckBox(schedule);
        *begins[k] = MakeTime(schedule);
        *ends[k] = MakeTime(schedule);
        (*begins[k])->setTime(QTime::currentTime());
        (*ends[k])->setTime(QTime::currentTime());
        (*boxes[k])->setAccessibleName(QStringLiteral("Recording time %1").arg(k + 1));
        (*begins[k])->setAccessibleName(QStringLiteral("Recording time %1 begins").arg(k + 1));
        (*ends[k])->setAccessibleName(QStringLiteral("Recording time %1 ends").arg(k + 1));
        // Row 0 holds the three mode buttons, so time k goes to row k + 1: cb_rec1 is in row 1 and
        // cb_rec3 in row 3.
        grid->addWidget(*boxes[k], k + 1, 0);
        grid->addWidget(new QLabel(QStringLiteral("Begin Time:"), schedule), k + 1, 1);
        grid->addWidget(*begins[k], k + 1, 2);
        grid->addWidget(new QLabel(QStringLiteral("End:"), schedule), k + 1, 3);
        grid->addWidget(*ends[k], k + 1, 4);
        connect(*boxes[k], &QCheckBox::toggled, this, &Tfm_setting::ApplyScheduleRule);
    }
    // Row 4 is empty and takes the spare height, which keeps the four rows above it together at
    // the top.
    grid->setRowStretch(4, 1);
    // clicked reports only the user's choice. toggled would also fire for the button being
    // unticked, and its handler would set the mode just left. The options table, which ticks by
    // code, calls SetScheduleMode itself.
    connect(rb_sched_disabled, &QRadioButton::clicked, this, [this] { SetScheduleMode(0); });
    connect(rb_sched_everyday, &QRadioButton::clicked, this, [this] { SetScheduleMode(1); });
    connect(rb_sched_special, &QRadioButton::clicked, this, [this] { SetScheduleMode(2); });
    tabs->addTab(schedule, QStringLiteral("Schedule Date"));
    return tabs;
}

QWidget *Tfm_setting::BuildRipperPage() {
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *tabs = new QTabWidget(page);

    auto *cd = new QWidget;
    auto *cv = new QVBoxLayout(cd);
    auto *grab = new QGroupBox(QStringLiteral("Grab Mode"), cd);
    auto *gv = new QVBoxLayout(grab);
    rb_burst = new QRadioButton(QStringLiteral("Burst Mode"), grab);
    rb_synch = new QRadioButton(QStringLiteral("Synch mode(Correct Jitter Errors)"), grab);
    rb_secure = new QRadioButton(
        QStringLiteral("Secure Mode (Double Precision Error Correction)"), grab);
    rb_paranoid =
        new QRadioButton(QStringLiteral("Paranoid Mode (Small Blocks Read, drive cache "), grab);
    gv->addWidget(rb_burst);
    gv->addWidget(rb_synch);
    gv->addWidget(rb_secure);
    gv->addWidget(Row(grab, {rb_paranoid, new QLabel(QStringLiteral("disable)"), grab)}));
    QRadioButton *grabButtons[] = {rb_burst, rb_synch, rb_secure, rb_paranoid};
    // Each handler captures its own i by value, so a click stores 0 for rb_burst up to 3 for
    // rb_paranoid. These are the numbers kept in the store, so the order of the array cannot
    // change without changing the meaning of stored settings.
    for (int i = 0; i < 4; ++i)
        connect(grabButtons[i], &QRadioButton::clicked, this, [this, i] { GrabMode = i; });
    cv->addWidget(grab);

    // Two digits are enough for 32, the larger of the limits given to the up-down. The field must
    // exist first, as the up-down takes it in its constructor.
    edt_retries = MakeDigitsField(cd, 2);
    ud_retries = new Tfm_settingUpDown(edt_retries, 1, 32, cd);
    cv->addWidget(Row(cd, {Caption(QStringLiteral("Retries on Read or Synch Error: "),
                                   edt_retries, cd),
                           edt_retries, ud_retries}));

    auto *action = new QGroupBox(QStringLiteral("Action On UnRecovery Read or Synch Error"), cd);
    auto *av = new QHBoxLayout(action);
    rb_stop = new QRadioButton(QStringLiteral("Stop"), action);
    rb_silence = new QRadioButton(QStringLiteral("Silence"), action);
    rb_cut = new QRadioButton(QStringLiteral("Cut"), action);
    // The order sets the stored numbers: rb_stop is 0, rb_silence 1, rb_cut 2. The "stop" row in
    // the options table lists the buttons in the same order to tick them again.
    QRadioButton *actionButtons[] = {rb_stop, rb_silence, rb_cut};
    for (int i = 0; i < 3; ++i) {
        av->addWidget(actionButtons[i]);
        connect(actionButtons[i], &QRadioButton::clicked, this, [this, i] { ErrorAction = i; });
    }
    cv->addWidget(action);
    cv->addStretch();
    tabs->addTab(cd, QStringLiteral("CD setting"));

    auto *freedb = new QWidget;
    auto *fv = new QVBoxLayout(freedb);
    auto *form = new QFormLayout;
    cb_site = MakeList(freedb);
    edt_port = new QLineEdit(QStringLiteral("80"), freedb);
    edt_timeout = new QLineEdit(QStringLiteral("10000"), freedb);
    edt_proxy = new QLineEdit(freedb);
    // Both fields are stored as text. The filter sends their events through the dialog's
    // eventFilter before the fields see them. The validator, owned by its field, limits typing to
    // digits but accepts an empty field, and it does not hold back setText, so whoever turns the
    // text into a number must allow for both.
    for (QLineEdit *e : {edt_port, edt_timeout}) {
        e->installEventFilter(this);
        e->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    }
    form->addRow(QStringLiteral("Site URL:  "), cb_site);
    form->addRow(QStringLiteral("Port:  "), edt_port);
    form->addRow(QStringLiteral("Timeout:  "),
                 Row(freedb, {edt_timeout, new QLabel(QStringLiteral("MS "), freedb)}));
    form->addRow(QStringLiteral("Proxy:"), edt_proxy);
    // The form's own caption points to the row widget, not to the edit field inside it, so the
    // field needs a name of its own for screen readers.
    edt_timeout->setAccessibleName(QStringLiteral("Timeout in milliseconds"));
    fv->addLayout(form);
    // The ids 0 to 2 are what the "toserver" row stores. Its default of 1 is "FreeDB Server only",
    // so inserting an entry above that one would change both the default and the stored choices.
    rg_source = MakeRadioGroup(QStringLiteral("Album Information source:"),
                               {QStringLiteral("Any available source"),
                                QStringLiteral("FreeDB Server only"),
                                QStringLiteral("From 'CDFreeDB.ini' file.")},
                               1, &bg_source, freedb);
    fv->addWidget(rg_source);
    fv->addStretch();
    tabs->addTab(freedb, QStringLiteral("Free DB"));

    v->addWidget(tabs, 1);
    // Sits below the tabs, so it stays in view on either of them. It starts empty and has no
    // options row, so this dialog's table neither fills nor stores it.
    driveCombo = new QComboBox(page);
    v->addWidget(
        Row(page, {Caption(QStringLiteral("Choose dirver:"), driveCombo, page), driveCombo}));
    driveCombo->setMinimumWidth(250);
    return page;
}

QWidget *Tfm_setting::BuildMp3GeneralPage() {
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *form = new QFormLayout;
    cb_mp3_frequency = MakeList(page);
    cb_mp3_channel = MakeList(page);
    cb_mp3_bitrate = MakeList(page);
    edt_mp3_quality = MakeDigitsField(page, 1);
    // The quality runs from 0 to 9, where 0 is best and slowest, as the notes below tell the user.
    // The table's default of 5 lies in the middle.
    ud_mp3_quality = new Tfm_settingUpDown(edt_mp3_quality, 0, 9, page);
    form->addRow(QStringLiteral("Frequency: "), cb_mp3_frequency);
    form->addRow(QStringLiteral("Channel: "), cb_mp3_channel);
    form->addRow(QStringLiteral("Bitrate: "), cb_mp3_bitrate);
    form->addRow(QStringLiteral("Quality: "), Row(page, {edt_mp3_quality, ud_mp3_quality}));
    // As with the timeout field, the form's caption belongs to the row that holds field and
    // up-down, so the field is named here.
    edt_mp3_quality->setAccessibleName(QStringLiteral("Quality"));
    v->addLayout(form);
    auto *comment = new QGroupBox(QStringLiteral("Comment:  "), page);
    auto *cv = new QVBoxLayout(comment);
    for (const char *line : {"8000Hz or 8Kbps - poor quality, small file.",
                             "48000Hz or 320Kbps - good quality, big file.",
                             "Quality: 0 - best quality, low convert speed.",
                             "Quality: 9 - low quality, fast convert speed. "})
        cv->addWidget(new QLabel(QString::fromLatin1(line), comment));
    v->addWidget(comment);
    v->addStretch();
    return page;
}

QWidget *Tfm_setting::BuildVbrPage() {
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    cb_mp3vbrcm = MakeList(page);
    v->addWidget(
        Row(page, {Caption(QStringLiteral("Coding Method:"), cb_mp3vbrcm, page), cb_mp3vbrcm}));
    auto *rate = new QGroupBox(QStringLiteral("VBR Bitrate/Quality: "), page);
    auto *form = new QFormLayout(rate);
    // Holds the same kind of entries as the bitrate list of the general MP3 page, but under its
    // own key, so the two are chosen and stored apart.
    cb_mp3vbr_bitrate = MakeList(rate);
    edt_vbr_quality = MakeDigitsField(rate, 1);
    ud_vbr_quality = new Tfm_settingUpDown(edt_vbr_quality, 0, 9, rate);
    form->addRow(QStringLiteral("VBR Bitrate: "), cb_mp3vbr_bitrate);
    form->addRow(QStringLiteral("VBR Quality: "), Row(rate, {edt_vbr_quality, ud_vbr_quality}));
    edt_vbr_quality->setAccessibleName(QStringLiteral("VBR quality"));
    v->addWidget(rate);
    auto *advanced = new QGroupBox(QStringLiteral("Advanced"), page);
    auto *av = new QVBoxLayout(advanced);
    ck_vbr_header = new QCheckBox(QStringLiteral("Write VBR Header"), advanced);
    ck_enforce_min = new QCheckBox(QStringLiteral("Strictly enforce minimum bitrate"), advanced);
    av->addWidget(ck_vbr_header);
    av->addWidget(ck_enforce_min);
    v->addWidget(advanced);
    v->addStretch();
    // Fires on any change of position, by the user or by code. The first is in FillLists, when the
    // empty list gets its first entry; lists that stand later in the table are still empty then,
    // and ApplyVbrRule has to cope with that.
    connect(cb_mp3vbrcm, &QComboBox::currentIndexChanged, this, &Tfm_setting::ApplyVbrRule);
    return page;
}

QWidget *Tfm_setting::BuildFilterPage() {
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    // Builds one filter group and hands its four widgets back through pointers to the dialog's
    // members. The spin boxes keep values within 0 to 48000: a stored 50000 is shown as 48000, and
    // the next Save writes 48000.
    auto makeGroup = [page, v](const QString &title, const QString &box, const QString &width,
                               int freq, int w, QCheckBox **check, QSpinBox **freqField,
                               QSpinBox **widthField, QLabel **widthLabel) {
        auto *g = new QGroupBox(title, page);
        auto *grid = new QGridLayout(g);
        *check = new QCheckBox(box, g);
        *widthLabel = new QLabel(width, g);
        *freqField = new QSpinBox(g);
        *widthField = new QSpinBox(g);
        (*freqField)->setRange(0, 48000);
        (*widthField)->setRange(0, 48000);
        (*freqField)->setValue(freq);
        (*widthField)->setValue(w);
        (*freqField)->setAccessibleName(box); // its caption is the check box that enables it
        (*widthLabel)->setBuddy(*widthField);
        grid->addWidget(*check, 0, 0);
        grid->addWidget(*freqField, 0, 1);
        grid->addWidget(*widthLabel, 1, 0);
        grid->addWidget(*widthField, 1, 1);
        v->addWidget(g);
    };
    // The numbers 30 and 5, like 15160 and 750 below, repeat the defaults in the options table.
    // They stand only until the first load, so a new default belongs in the table first.
    makeGroup(QStringLiteral("HighPass Filter"),
              QStringLiteral("Highpass filtering frequency (in Hz):"),
              QStringLiteral("Width of Highpass filter (in Hz):"), 30, 5, &ck_highpass,
              &ud_hfilt_freq, &ud_hfilt_width, &lab_hfilt_width);
    makeGroup(QStringLiteral("LowPass Filter"),
              QStringLiteral("Lowpass filtering frequency (in Hz):"),
              QStringLiteral("Width of Lowpass filter (in Hz):"), 15160, 750, &ck_lowpass,
              &ud_lfilt_freq, &ud_lfilt_width, &lab_lfilt_width);
    v->addStretch();
    connect(ck_highpass, &QCheckBox::toggled, this, &Tfm_setting::ApplyFilterRule);
    connect(ck_lowpass, &QCheckBox::toggled, this, &Tfm_setting::ApplyFilterRule);
    // Both boxes start clear, and loading false into a clear box sends no toggled, so the rule is
    // run once by hand. It comes after both groups, when the members they fill are set.
    ApplyFilterRule();
    return page;
}

// These boxes need no rule, as none depends on another here. They start clear; when their keys are
// missing, loading ticks ck_short and ck_bit, whose rows default to true, and leaves the other
// three clear.
QWidget *Tfm_setting::BuildExpertPage() {
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    ck_crc = new QCheckBox(QStringLiteral("include CRC -Checksums"), page);
    ck_comply = new QCheckBox(QStringLiteral("comply as much as possible to ISO MPEG spec"), page);
    ck_allow = new QCheckBox(QStringLiteral("allow block types to differ between channels"), page);
    ck_short = new QCheckBox(QStringLiteral("short blocks"), page);
    ck_bit = new QCheckBox(QStringLiteral("bit reservoir"), page);
    for (QCheckBox *c : {ck_crc, ck_comply, ck_allow, ck_short, ck_bit})
        v->addWidget(c);
    auto *form = new QFormLayout;
    cb_ath = MakeList(page);
    cb_de = MakeList(page);
    form->addRow(QStringLiteral("ATH Control:"), cb_ath);
    form->addRow(QStringLiteral("De-emphasis :"), cb_de);
    v->addLayout(form);
    v->addStretch();
    return page;
}

QWidget *Tfm_setting::BuildPresetsPage() {
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    ck_preset = new QCheckBox(QStringLiteral("Preset"), page);
    // The buttons' ids are positions in Presets and are stored as numbers, so reordering that list
    // would change what a stored choice means. The column count, 4 here and 2 below, affects only
    // the layout.
    rg_prest = MakeRadioGroup(QString(), Tfm_settingLists::Presets(), 4, &bg_prest, page);
    ck_alt = new QCheckBox(QStringLiteral("Alt-Preset"), page);
    rg_alt = MakeRadioGroup(QString(), Tfm_settingLists::AltPresets(), 2, &bg_alt, page);
    // Matches the two boxes, which start clear: the rules run only when a box changes, so nothing
    // else would disable the groups at first. Disabling does not hide the choice from Save, which
    // still reads the ticked id.
    rg_prest->setEnabled(false);
    rg_alt->setEnabled(false);
    v->addWidget(ck_preset);
    v->addWidget(rg_prest);
    v->addWidget(ck_alt);
    v->addWidget(rg_alt);
    v->addStretch();
    connect(ck_preset, &QCheckBox::toggled, this, &Tfm_setting::ApplyPresetRule);
    connect(ck_alt, &QCheckBox::toggled, this, &Tfm_setting::ApplyAltPresetRule);
    return page;
}

QWidget *Tfm_setting::BuildCommandLinePage() {
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    // Has no row in the options table, so loading, saving and "Default" pass it by. The editor
    // takes several lines, so the text read from it may contain line breaks.
    txtCommLine = new QPlainTextEdit(page);
    txtCommLine->setAccessibleName(QStringLiteral("LAME command line"));
    v->addWidget(txtCommLine);
    return page;
}

QWidget *Tfm_setting::BuildWavPage() {
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    rg_wav_mode =
        MakeRadioGroup(QStringLiteral("Mode:"), Tfm_settingLists::WavModes(), 1, &bg_wav_mode, page);
    v->addWidget(rg_wav_mode);
    auto *general = new QGroupBox(QStringLiteral("General Options:"), page);
    auto *form = new QFormLayout(general);
    cb_wav_frequency = MakeList(general);
    cb_wav_bit = MakeList(general);
    cb_wav_channel = MakeList(general);
    form->addRow(QStringLiteral("Frequency:"), cb_wav_frequency);
    form->addRow(QStringLiteral("Bit Per Sample"), cb_wav_bit);
    form->addRow(QStringLiteral("Channel"), cb_wav_channel);
    v->addWidget(general);
    v->addStretch();
    // Moving from one mode to another fires this twice, once for the button that is cleared and
    // once for the one that is ticked, so ApplyWavRule must give the same result when it runs
    // again. It also fires when a load changes the mode.
    connect(bg_wav_mode, &QButtonGroup::idToggled, this, &Tfm_setting::ApplyWavRule);
    return page;
}

QWidget *Tfm_setting::BuildWmaPage() {
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *group = new QGroupBox(QStringLiteral("WMA Format"), page);
    auto *gv = new QVBoxLayout(group);
    // A missing key loads as position 46, which needs at least 47 entries; with fewer,
    // SetListPosition would leave the list without a selection.
    cb_wma_format = MakeList(group);
    gv->addWidget(Caption(QStringLiteral("Format:"), cb_wma_format, group));
    gv->addWidget(cb_wma_format);
    v->addWidget(group);
    v->addStretch();
    return page;
}

QWidget *Tfm_setting::BuildOggPage() {
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *general = new QGroupBox(QStringLiteral("General"), page);
    auto *form = new QFormLayout(general);
    cb_ogg_frequency = MakeList(general);
    cb_ogg_channel = MakeList(general);
    cb_ogg_bitrate = MakeList(general);
    ck_ogg_vbr = new QCheckBox(QStringLiteral("VBR"), general);
    ck_ogg_quality = new QCheckBox(QStringLiteral("Quality"), general);
    form->addRow(QStringLiteral("Frequency: "), cb_ogg_frequency);
    form->addRow(QStringLiteral("Channel: "), cb_ogg_channel);
    form->addRow(QStringLiteral("Bitrate: "), cb_ogg_bitrate);
    // Added without a caption, so the row with the two check boxes spans both columns of the form.
    form->addRow(Row(general, {ck_ogg_vbr, ck_ogg_quality}));
    v->addWidget(general);
    auto *vbr = new QGroupBox(QStringLiteral("VBR/Quality:"), page);
    auto *vf = new QFormLayout(vbr);
    cb_ogg_min = MakeList(vbr);
    cb_ogg_max = MakeList(vbr);
    // Unlike the other quality fields this one can be typed in. The validator and the length of 5
    // let it be empty or hold up to 99999, while the up-down is given 0 and 1000, so code that
    // reads the text must check the number itself.
    edt_ogg_quality = new QLineEdit(QStringLiteral("0"), vbr);
    edt_ogg_quality->setMaxLength(5);
    edt_ogg_quality->setFixedWidth(60);
    edt_ogg_quality->installEventFilter(this);
    edt_ogg_quality->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]*")), edt_ogg_quality));
    ud_ogg_quality = new Tfm_settingUpDown(edt_ogg_quality, 0, 1000, vbr);
    vf->addRow(QStringLiteral("Min Bitrate: "), cb_ogg_min);
    vf->addRow(QStringLiteral("Max Bitrate: "), cb_ogg_max);
    vf->addRow(QStringLiteral("Quality: "), Row(vbr, {edt_ogg_quality, ud_ogg_quality}));
    edt_ogg_quality->setAccessibleName(QStringLiteral("Quality"));
    v->addWidget(vbr);
    v->addStretch();
    // Both rules hang on toggled, so they run for a click and for a loaded or reset value that
    // changes the box. A box that stays as it was does not run its rule.
    connect(ck_ogg_vbr, &QCheckBox::toggled, this, &Tfm_setting::ApplyOggVbrRule);
    connect(ck_ogg_quality, &QCheckBox::toggled, this, &Tfm_setting::ApplyOggQualityRule);
    return page;
}

void Tfm_setting::ShowPage(int treePosition) {
    // kTree has 13 rows, so 0 to 12 pass. Any other position leaves the title and the page as they
    // are.
    if (treePosition < 0 || treePosition >= int(std::size(kTree)))
        return;
    lab_title->setText(QString::fromLatin1(kTree[treePosition].header));
    // Goes through the row's page, not the tree position: positions 3 and 4 both show page 3, and
    // "OGG" at position 12 shows page 11.
    pages->setCurrentIndex(kTree[treePosition].page);
}
