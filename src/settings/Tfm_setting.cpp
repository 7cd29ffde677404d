#include "settings/Tfm_setting.h"

#include "core/AppContext.h"
#include "core/TunviraError.h"
#include "engines/suite/AudioRecord2.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_settingLists.h"
#include "settings/Tfm_settingPaths.h"
#include "settings/Tfm_settingUpDown.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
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

namespace {

enum Page { kGeneral, kRecord, kRipper, kMp3General, kVbr, kFilter, kExpert, kPresets,
            kCommandLine, kWav, kWma, kOgg };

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

const QString kMp3 = QStringLiteral("mp3");
const QString kVbrSection = QStringLiteral("MP3VBR");
const QString kFilt = QStringLiteral("MP3Filt");
const QString kExpertSection = QStringLiteral("MP3Expert");
const QString kPrest = QStringLiteral("MP3Prest");
const QString kWavSection = QStringLiteral("wav");
const QString kWmaSection = QStringLiteral("wma");
const QString kOggSection = QStringLiteral("ogg");
const QString kFormat = QStringLiteral("Format");
const QString kFreedb = QStringLiteral("Freedb");
const QString kAutorec = QStringLiteral("autorec");

QComboBox *MakeList(const QStringList &entries, QWidget *parent) {
    auto *c = new QComboBox(parent);
    c->addItems(entries);
    return c;
}

// A stored position that is not in the list leaves the list without a selection.
void SetListPosition(QComboBox *list, int position) {
    list->setCurrentIndex(position >= 0 && position < list->count() ? position : -1);
}

// A radio group shows the last entry for a position beyond it, none for a negative one.
void SetGroupPosition(QButtonGroup *group, int position) {
    const auto buttons = group->buttons();
    if (position < 0) {
        group->setExclusive(false);
        for (auto *b : buttons)
            b->setChecked(false);
        group->setExclusive(true);
        return;
    }
    const int last = int(buttons.size()) - 1;
    if (QAbstractButton *b = group->button(std::min(position, last)))
        b->setChecked(true);
}

int GroupPosition(const QButtonGroup *group) { return group->checkedId(); }

QGroupBox *MakeRadioGroup(const QString &title, const QStringList &entries, int columns,
                          QButtonGroup **group, QWidget *parent) {
    auto *box = new QGroupBox(title, parent);
    auto *grid = new QGridLayout(box);
    *group = new QButtonGroup(box);
    const int rows = (int(entries.size()) + columns - 1) / columns;
    for (int i = 0; i < entries.size(); ++i) {
        auto *b = new QRadioButton(entries[i], box);
        (*group)->addButton(b, i);
        grid->addWidget(b, i % rows, i / rows);
    }
    return box;
}

QTimeEdit *MakeTime(QWidget *parent) {
    auto *t = new QTimeEdit(parent);
    t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return t;
}

QLineEdit *MakeDigitsField(QWidget *parent, int maxLength) {
    auto *e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setMaxLength(maxLength);
    e->setFixedWidth(40);
    return e;
}

QWidget *Row(QWidget *parent, std::initializer_list<QWidget *> widgets) {
    auto *w = new QWidget(parent);
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    for (QWidget *x : widgets)
        h->addWidget(x);
    h->addStretch();
    return w;
}

} // namespace

Tfm_setting::Tfm_setting(AppContext &context, QWidget *parent)
    : QDialog(parent), m_context(context) {
    setWindowTitle(QStringLiteral("Options"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    setModal(false);
    BuildFrame();
    ShowError = [this](const QString &message) {
        QMessageBox::information(this, QStringLiteral("friendly reminds"), message);
    };
    btn_defaultClick(); // the controls start at their defaults until the first load
    m_context.options = this;
}

Tfm_setting::~Tfm_setting() {
    if (m_context.options == this)
        m_context.options = nullptr;
}

void Tfm_setting::BuildFrame() {
    tv_setting = new QTreeWidget(this);
    tv_setting->setHeaderHidden(true);
    tv_setting->setFixedWidth(140);
    std::vector<QTreeWidgetItem *> items;
    for (int i = 0; i < int(std::size(kTree)); ++i) {
        QTreeWidgetItem *item =
            kTree[i].parent < 0 ? new QTreeWidgetItem(tv_setting)
                                : new QTreeWidgetItem(items[size_t(kTree[i].parent)]);
        item->setText(0, QString::fromLatin1(kTree[i].text));
        item->setData(0, Qt::UserRole, i);
        items.push_back(item);
    }
    tv_setting->expandAll();
    connect(tv_setting, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) {
                if (current)
                    ShowPage(current->data(0, Qt::UserRole).toInt());
            });

    lab_title = new QLabel(this);
    QFont f = lab_title->font();
    f.setBold(true);
    lab_title->setFont(f);

    pages = new QStackedWidget(this);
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
    auto *main = new QVBoxLayout(this);
    main->addLayout(top, 1);
    main->addLayout(buttons);
}

QWidget *Tfm_setting::BuildGeneralPage() {
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);

    ed_out = new QLineEdit(QStringLiteral("C:\\My Music"), page);
    ed_out->setReadOnly(true);
    Button7 = new QPushButton(QStringLiteral("..."), page);
    Button7->setFixedWidth(30);
    Button7->setAutoDefault(false);
    connect(Button7, &QPushButton::clicked, this, &Tfm_setting::Button7Click);
    auto *dirRow = new QHBoxLayout;
    dirRow->addWidget(new QLabel(QStringLiteral("Directory select:"), page));
    dirRow->addWidget(ed_out, 1);
    dirRow->addWidget(Button7);
    v->addLayout(dirRow);

    cb_auto = new QCheckBox(QStringLiteral(" When the conversion finished,the output folder will"),
                            page);
    v->addWidget(cb_auto);
    v->addWidget(new QLabel(QStringLiteral("be opened automatically."), page));

    auto *form = new QFormLayout;
    set_cb_name = MakeList(Tfm_settingLists::RecordNaming(), page);
    cb_name = MakeList(Tfm_settingLists::RipperNaming(), page);
    scmb = MakeList(Tfm_settingLists::OutFormats(), page);
    form->addRow(QStringLiteral("Directory name to be created by record:  "), set_cb_name);
    form->addRow(QStringLiteral("Directory name to be created by ripper: "), cb_name);
    form->addRow(QStringLiteral("Out Format:"), scmb);
    v->addLayout(form);

    CB_SHOWD = new QCheckBox(QStringLiteral("Automatically Shut down your computer "), page);
    dtpTime = MakeTime(page);
    dtpTime->setTime(QTime::currentTime());
    v->addWidget(CB_SHOWD);
    v->addWidget(Row(page, {dtpTime, new QLabel(QStringLiteral("at the time you set."), page)}));
    connect(CB_SHOWD, &QCheckBox::toggled, this, &Tfm_setting::ApplyShutdownRule);
    ck_notify = new QCheckBox(QStringLiteral("Notify of a new track while the window is hidden"),
                              page);
    v->addWidget(ck_notify);
    v->addStretch();
    return page;
}

QWidget *Tfm_setting::BuildRecordPage() {
    auto *tabs = new QTabWidget;

    auto *source = new QWidget;
    auto *sv = new QVBoxLayout(source);
    auto *device = new QGroupBox(QStringLiteral("Recording Device "), source);
    auto *dv = new QVBoxLayout(device);
    cb_rd = new QComboBox(device);
    cb_rdson = new QComboBox(device);
    dv->addWidget(cb_rd);
    dv->addWidget(cb_rdson);
    auto *volume = new QGroupBox(QStringLiteral("Recording Volume"), source);
    auto *vv = new QVBoxLayout(volume);
    tb_rd = new QSlider(Qt::Horizontal, volume);
    tb_rd->setRange(0, 66535); // the recorder's own scale, not 65535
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
    connect(cb_rd, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling || !AudioRecord1 || index < 0)
            return;
        AudioRecord1->SetDevice(index);
        m_filling = true;
        FillLines();
        m_filling = false;
    });
    connect(cb_rdson, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling || !AudioRecord1 || index < 0)
            return;
        AudioRecord1->SetLine(index + 1);
        AudioRecord1->SetLineSelected(true);
        tb_rd->setValue(AudioRecord1->GetLineVolume());
    });
    connect(tb_rd, &QSlider::valueChanged, this, [this](int value) {
        if (!m_filling && AudioRecord1)
            AudioRecord1->SetLineVolume(value);
    });
    tabs->addTab(source, QStringLiteral("Recording Source"));

    auto *schedule = new QWidget;
    auto *grid = new QGridLayout(schedule);
    rb_sched_disabled = new QRadioButton(QStringLiteral("Disabled schedule"), schedule);
    rb_sched_everyday = new QRadioButton(QStringLiteral("Every Day"), schedule);
    rb_sched_special = new QRadioButton(QStringLiteral("Special Day"), schedule);
    date_time = new QDateEdit(QDate::currentDate(), schedule);
    date_time->setCalendarPopup(true);
    grid->addWidget(rb_sched_disabled, 0, 0);
    grid->addWidget(rb_sched_everyday, 0, 1);
    grid->addWidget(rb_sched_special, 0, 2);
    grid->addWidget(date_time, 0, 3);
    QCheckBox **boxes[] = {&cb_rec1, &cb_rec2, &cb_rec3};
    QTimeEdit **begins[] = {&Begintime1, &begintime2, &begintime3};
    QTimeEdit **ends[] = {&endtime1, &endtime2, &endtime3};
    for (int k = 0; k < 3; ++k) {
        *boxes[k] = new QCheckBox(schedule);
        *begins[k] = MakeTime(schedule);
        *ends[k] = MakeTime(schedule);
        (*begins[k])->setTime(QTime::currentTime());
        (*ends[k])->setTime(QTime::currentTime());
        grid->addWidget(*boxes[k], k + 1, 0);
        grid->addWidget(new QLabel(QStringLiteral("Begin Time:"), schedule), k + 1, 1);
        grid->addWidget(*begins[k], k + 1, 2);
        grid->addWidget(new QLabel(QStringLiteral("End:"), schedule), k + 1, 3);
        grid->addWidget(*ends[k], k + 1, 4);
        connect(*boxes[k], &QCheckBox::toggled, this, &Tfm_setting::ApplyScheduleRule);
    }
    grid->setRowStretch(4, 1);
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
    for (int i = 0; i < 4; ++i)
        connect(grabButtons[i], &QRadioButton::clicked, this, [this, i] { GrabMode = i; });
    cv->addWidget(grab);

    edt_retries = MakeDigitsField(cd, 2);
    ud_retries = new Tfm_settingUpDown(edt_retries, 1, 32, cd);
    cv->addWidget(Row(cd, {new QLabel(QStringLiteral("Retries on Read or Synch Error: "), cd),
                           edt_retries, ud_retries}));

    auto *action = new QGroupBox(QStringLiteral("Action On UnRecovery Read or Synch Error"), cd);
    auto *av = new QHBoxLayout(action);
    rb_stop = new QRadioButton(QStringLiteral("Stop"), action);
    rb_silence = new QRadioButton(QStringLiteral("Silence"), action);
    rb_cut = new QRadioButton(QStringLiteral("Cut"), action);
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
    cb_site = MakeList(Tfm_settingLists::FreeDbSites(), freedb);
    edt_port = new QLineEdit(QStringLiteral("80"), freedb);
    edt_timeout = new QLineEdit(QStringLiteral("10000"), freedb);
    edt_proxy = new QLineEdit(freedb);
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
    fv->addLayout(form);
    rg_source = MakeRadioGroup(QStringLiteral("Album Information source:"),
                               {QStringLiteral("Any available source"),
                                QStringLiteral("FreeDB Server only"),
                                QStringLiteral("From 'CDFreeDB.ini' file.")},
                               1, &bg_source, freedb);
    fv->addWidget(rg_source);
    fv->addStretch();
    tabs->addTab(freedb, QStringLiteral("Free DB"));

    v->addWidget(tabs, 1);
    driveCombo = new QComboBox(page);
    v->addWidget(Row(page, {new QLabel(QStringLiteral("Choose dirver:"), page), driveCombo}));
    driveCombo->setMinimumWidth(250);
    return page;
}

QWidget *Tfm_setting::BuildMp3GeneralPage() {
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *form = new QFormLayout;
    cb_mp3_frequency = MakeList(Tfm_settingLists::Mp3Frequencies(), page);
    cb_mp3_channel = MakeList(Tfm_settingLists::Mp3Channels(), page);
    cb_mp3_bitrate = MakeList(Tfm_settingLists::Bitrates(), page);
    edt_mp3_quality = MakeDigitsField(page, 1);
    ud_mp3_quality = new Tfm_settingUpDown(edt_mp3_quality, 0, 9, page);
    form->addRow(QStringLiteral("Frequency: "), cb_mp3_frequency);
    form->addRow(QStringLiteral("Channel: "), cb_mp3_channel);
    form->addRow(QStringLiteral("Bitrate: "), cb_mp3_bitrate);
    form->addRow(QStringLiteral("Quality: "), Row(page, {edt_mp3_quality, ud_mp3_quality}));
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
    cb_mp3vbrcm = MakeList(Tfm_settingLists::VbrCodingMethods(), page);
    v->addWidget(Row(page, {new QLabel(QStringLiteral("Coding Method:"), page), cb_mp3vbrcm}));
    auto *rate = new QGroupBox(QStringLiteral("VBR Bitrate/Quality: "), page);
    auto *form = new QFormLayout(rate);
    cb_mp3vbr_bitrate = MakeList(Tfm_settingLists::Bitrates(), rate);
    edt_vbr_quality = MakeDigitsField(rate, 1);
    ud_vbr_quality = new Tfm_settingUpDown(edt_vbr_quality, 0, 9, rate);
    form->addRow(QStringLiteral("VBR Bitrate: "), cb_mp3vbr_bitrate);
    form->addRow(QStringLiteral("VBR Quality: "), Row(rate, {edt_vbr_quality, ud_vbr_quality}));
    v->addWidget(rate);
    auto *advanced = new QGroupBox(QStringLiteral("Advanced"), page);
    auto *av = new QVBoxLayout(advanced);
    ck_vbr_header = new QCheckBox(QStringLiteral("Write VBR Header"), advanced);
    ck_enforce_min = new QCheckBox(QStringLiteral("Strictly enforce minimum bitrate"), advanced);
    av->addWidget(ck_vbr_header);
    av->addWidget(ck_enforce_min);
    v->addWidget(advanced);
    v->addStretch();
    connect(cb_mp3vbrcm, &QComboBox::currentIndexChanged, this, &Tfm_setting::ApplyVbrRule);
    return page;
}

QWidget *Tfm_setting::BuildFilterPage() {
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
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
        grid->addWidget(*check, 0, 0);
        grid->addWidget(*freqField, 0, 1);
        grid->addWidget(*widthLabel, 1, 0);
        grid->addWidget(*widthField, 1, 1);
        v->addWidget(g);
    };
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
    ApplyFilterRule();
    return page;
}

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
    cb_ath = MakeList(Tfm_settingLists::AthModes(), page);
    cb_de = MakeList(Tfm_settingLists::DeEmphasisModes(), page);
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
    rg_prest = MakeRadioGroup(QString(), Tfm_settingLists::Presets(), 4, &bg_prest, page);
    ck_alt = new QCheckBox(QStringLiteral("Alt-Preset"), page);
    rg_alt = MakeRadioGroup(QString(), Tfm_settingLists::AltPresets(), 2, &bg_alt, page);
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
    txtCommLine = new QPlainTextEdit(page);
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
    cb_wav_frequency = MakeList(Tfm_settingLists::WavFrequencies(), general);
    cb_wav_bit = MakeList(Tfm_settingLists::WavBits(), general);
    cb_wav_channel = MakeList(Tfm_settingLists::MonoStereo(), general);
    form->addRow(QStringLiteral("Frequency:"), cb_wav_frequency);
    form->addRow(QStringLiteral("Bit Per Sample"), cb_wav_bit);
    form->addRow(QStringLiteral("Channel"), cb_wav_channel);
    v->addWidget(general);
    v->addStretch();
    connect(bg_wav_mode, &QButtonGroup::idToggled, this, &Tfm_setting::ApplyWavRule);
    return page;
}

QWidget *Tfm_setting::BuildWmaPage() {
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *group = new QGroupBox(QStringLiteral("WMA Format"), page);
    auto *gv = new QVBoxLayout(group);
    cb_wma_format = MakeList(Tfm_settingLists::WmaProfiles(), group);
    cb_wma_format->setCurrentIndex(40); // "WMA9 44KHz, Stereo, VBR Quality 98"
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
    cb_ogg_frequency = MakeList(Tfm_settingLists::OggFrequencies(), general);
    cb_ogg_channel = MakeList(Tfm_settingLists::MonoStereo(), general);
    cb_ogg_bitrate = MakeList(Tfm_settingLists::Bitrates(), general);
    ck_ogg_vbr = new QCheckBox(QStringLiteral("VBR"), general);
    ck_ogg_quality = new QCheckBox(QStringLiteral("Quality"), general);
    form->addRow(QStringLiteral("Frequency: "), cb_ogg_frequency);
    form->addRow(QStringLiteral("Channel: "), cb_ogg_channel);
    form->addRow(QStringLiteral("Bitrate: "), cb_ogg_bitrate);
    form->addRow(Row(general, {ck_ogg_vbr, ck_ogg_quality}));
    v->addWidget(general);
    auto *vbr = new QGroupBox(QStringLiteral("VBR/Quality:"), page);
    auto *vf = new QFormLayout(vbr);
    cb_ogg_min = MakeList(Tfm_settingLists::Bitrates(), vbr);
    cb_ogg_max = MakeList(Tfm_settingLists::Bitrates(), vbr);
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
    v->addWidget(vbr);
    v->addStretch();
    connect(ck_ogg_vbr, &QCheckBox::toggled, this, &Tfm_setting::ApplyOggVbrRule);
    connect(ck_ogg_quality, &QCheckBox::toggled, this, &Tfm_setting::ApplyOggQualityRule);
    return page;
}

// ---- Rules ----

void Tfm_setting::ApplyVbrRule() {
    const bool on = cb_mp3vbrcm->currentIndex() != 0;
    for (QWidget *w : std::initializer_list<QWidget *>{cb_mp3vbr_bitrate, edt_vbr_quality,
                                                       ud_vbr_quality, ck_vbr_header,
                                                       ck_enforce_min})
        w->setEnabled(on);
}

void Tfm_setting::ApplyFilterRule() {
    const bool high = ck_highpass->isChecked();
    const bool low = ck_lowpass->isChecked();
    ud_hfilt_freq->setEnabled(high);
    ud_hfilt_width->setEnabled(high);
    lab_hfilt_width->setEnabled(high);
    ud_lfilt_freq->setEnabled(low);
    ud_lfilt_width->setEnabled(low);
    lab_lfilt_width->setEnabled(low);
}

void Tfm_setting::ApplyPresetRule() {
    const bool preset = ck_preset->isChecked();
    rg_prest->setEnabled(preset);
    rg_alt->setEnabled(ck_alt->isChecked() && !preset);
    ck_alt->setEnabled(!preset);
}

void Tfm_setting::ApplyAltPresetRule() {
    const bool alt = ck_alt->isChecked();
    rg_alt->setEnabled(alt);
    rg_prest->setEnabled(ck_preset->isChecked() && alt);
    ck_preset->setEnabled(!alt);
}

// After loading or "Default" the box that is ticked decides, so a ticked box is never left
// disabled with its own group.
void Tfm_setting::ApplyPresetRules() {
    if (ck_preset->isChecked()) {
        ApplyPresetRule();
        ck_preset->setEnabled(true);
    } else if (ck_alt->isChecked()) {
        ApplyAltPresetRule();
        ck_alt->setEnabled(true);
    } else {
        ApplyPresetRule();
        ApplyAltPresetRule();
    }
}

void Tfm_setting::ApplyWavRule() {
    const bool custom = bg_wav_mode->checkedId() == 2;
    cb_wav_frequency->setEnabled(custom);
    cb_wav_bit->setEnabled(custom);
    cb_wav_channel->setEnabled(custom);
}

void Tfm_setting::ApplyOggVbrRule() {
    const bool vbr = ck_ogg_vbr->isChecked();
    ck_ogg_quality->setEnabled(!vbr);
    cb_ogg_min->setEnabled(vbr);
    cb_ogg_max->setEnabled(vbr);
}

void Tfm_setting::ApplyOggQualityRule() {
    const bool quality = ck_ogg_quality->isChecked();
    ck_ogg_vbr->setEnabled(!quality);
    edt_ogg_quality->setEnabled(quality);
    ud_ogg_quality->setEnabled(quality);
}

void Tfm_setting::SetScheduleMode(int mode) {
    m_context.state.ScheduleMode = mode;
    ApplyScheduleRule();
}

void Tfm_setting::ApplyScheduleRule() {
    const int mode = m_context.state.ScheduleMode;
    const bool windows = mode == 1 || mode == 2;
    date_time->setEnabled(mode == 2);
    QCheckBox *boxes[] = {cb_rec1, cb_rec2, cb_rec3};
    QTimeEdit *begins[] = {Begintime1, begintime2, begintime3};
    QTimeEdit *ends[] = {endtime1, endtime2, endtime3};
    for (int k = 0; k < 3; ++k) {
        boxes[k]->setEnabled(windows);
        begins[k]->setEnabled(windows && boxes[k]->isChecked());
        ends[k]->setEnabled(windows && boxes[k]->isChecked());
    }
}

void Tfm_setting::ApplyShutdownRule() { dtpTime->setEnabled(CB_SHOWD->isChecked()); }

bool Tfm_setting::eventFilter(QObject *watched, QEvent *event) {
    // The digit fields turn every other typed character into a backspace, so Backspace still
    // works and a wrong key erases the character before the caret.
    if (event->type() == QEvent::KeyPress &&
        (watched == edt_port || watched == edt_timeout || watched == edt_ogg_quality)) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            return false;
        default:
            break;
        }
        const QString text = key->text();
        if (text.isEmpty())
            return false; // arrows, Home, Delete and the like keep their meaning
        if (text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9'))
            return false;
        static_cast<QLineEdit *>(watched)->backspace();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Load, save, default ----

void Tfm_setting::LoadOptions() {
    SettingsStore *store = m_context.settings;
    if (!store)
        return;
    const SettingsStore &s = *store;

    ed_out->setText(Tfm_settingPaths::WithTrailingSeparator(s.ReadString(
        QStringLiteral("video"), QStringLiteral("path"), Tfm_settingPaths::DialogDefaultFolder())));

    SetListPosition(cb_mp3_bitrate, s.ReadInteger(kMp3, QStringLiteral("bitrate"), 9));
    SetListPosition(cb_mp3_channel, s.ReadInteger(kMp3, QStringLiteral("channel"), 1));
    SetListPosition(cb_mp3_frequency, s.ReadInteger(kMp3, QStringLiteral("frequency"), 7));
    ud_mp3_quality->SetPosition(s.ReadInteger(kMp3, QStringLiteral("quality"), 5));
    SetListPosition(cb_mp3vbrcm, s.ReadInteger(kVbrSection, QStringLiteral("Coding Method"), 0));
    SetListPosition(cb_mp3vbr_bitrate,
                    s.ReadInteger(kVbrSection, QStringLiteral("vbr bitrate"), 9));
    ud_vbr_quality->SetPosition(s.ReadInteger(kVbrSection, QStringLiteral("vbr quality"), 5));
    ck_vbr_header->setChecked(s.ReadBool(kVbrSection, QStringLiteral("vbrck"), true));
    ck_enforce_min->setChecked(s.ReadBool(kVbrSection, QStringLiteral("semb"), false));
    ck_highpass->setChecked(s.ReadBool(kFilt, QStringLiteral("chHFilt"), false));
    ud_hfilt_freq->setValue(s.ReadInteger(kFilt, QStringLiteral("udHFiltF"), 30));
    ud_hfilt_width->setValue(s.ReadInteger(kFilt, QStringLiteral("udHFiltW"), 5));
    ck_lowpass->setChecked(s.ReadBool(kFilt, QStringLiteral("chLFilt"), false));
    ud_lfilt_freq->setValue(s.ReadInteger(kFilt, QStringLiteral("udLFiltF"), 15160));
    ud_lfilt_width->setValue(s.ReadInteger(kFilt, QStringLiteral("udLFiltW"), 750));
    ck_bit->setChecked(s.ReadBool(kExpertSection, QStringLiteral("Bit"), true));
    ck_short->setChecked(s.ReadBool(kExpertSection, QStringLiteral("short"), true));
    ck_allow->setChecked(s.ReadBool(kExpertSection, QStringLiteral("allow"), false));
    ck_comply->setChecked(s.ReadBool(kExpertSection, QStringLiteral("comply"), false));
    ck_crc->setChecked(s.ReadBool(kExpertSection, QStringLiteral("crc"), false));
    SetListPosition(cb_ath, s.ReadInteger(kExpertSection, QStringLiteral("ath"), 0));
    SetListPosition(cb_de, s.ReadInteger(kExpertSection, QStringLiteral("de"), 0));
    ck_preset->setChecked(s.ReadBool(kPrest, QStringLiteral("preset"), false));
    SetGroupPosition(bg_prest, s.ReadInteger(kPrest, QStringLiteral("rg_prest"), 0));
    ck_alt->setChecked(s.ReadBool(kPrest, QStringLiteral("alt"), false));
    SetGroupPosition(bg_alt, s.ReadInteger(kPrest, QStringLiteral("rg_alt"), 0));
    ApplyVbrRule();
    ApplyFilterRule();
    ApplyPresetRules();

    SetGroupPosition(bg_wav_mode, s.ReadInteger(kWavSection, QStringLiteral("mode"), 0));
    SetListPosition(cb_wav_bit, s.ReadInteger(kWavSection, QStringLiteral("bit"), 5));
    SetListPosition(cb_wav_channel, s.ReadInteger(kWavSection, QStringLiteral("channel"), 1));
    SetListPosition(cb_wav_frequency, s.ReadInteger(kWavSection, QStringLiteral("frequency"), 7));
    ApplyWavRule();
    SetListPosition(cb_wma_format, s.ReadInteger(kWmaSection, QStringLiteral("format"), 46));
    SetListPosition(cb_ogg_channel, s.ReadInteger(kOggSection, QStringLiteral("channel"), 1));
    SetListPosition(cb_ogg_frequency, s.ReadInteger(kOggSection, QStringLiteral("frequency"), 7));
    SetListPosition(cb_ogg_bitrate, s.ReadInteger(kOggSection, QStringLiteral("bitrate"), 9));
    SetListPosition(cb_ogg_max, s.ReadInteger(kOggSection, QStringLiteral("max bitrate"), 9));
    SetListPosition(cb_ogg_min, s.ReadInteger(kOggSection, QStringLiteral("min bitrate"), 9));
    ud_ogg_quality->SetPosition(s.ReadInteger(kOggSection, QStringLiteral("quality"), 300));
    ck_ogg_vbr->setChecked(s.ReadBool(kOggSection, QStringLiteral("oggvbr"), false));
    ck_ogg_quality->setChecked(s.ReadBool(kOggSection, QStringLiteral("oggquality"), false));
    ApplyOggVbrRule();
    ApplyOggQualityRule();

    GrabMode = s.ReadInteger(kFormat, QStringLiteral("mode"), 0);
    {
        QRadioButton *buttons[] = {rb_burst, rb_synch, rb_secure, rb_paranoid};
        for (int i = 0; i < 4; ++i) {
            buttons[i]->setAutoExclusive(false);
            buttons[i]->setChecked(i == GrabMode);
            buttons[i]->setAutoExclusive(true);
        }
    }
    ud_retries->SetPosition(s.ReadInteger(kFormat, QStringLiteral("retries"), 5));
    ErrorAction = s.ReadInteger(kFormat, QStringLiteral("stop"), 0);
    {
        QRadioButton *buttons[] = {rb_stop, rb_silence, rb_cut};
        for (int i = 0; i < 3; ++i) {
            buttons[i]->setAutoExclusive(false);
            buttons[i]->setChecked(i == ErrorAction);
            buttons[i]->setAutoExclusive(true);
        }
    }

    SetListPosition(cb_site, s.ReadInteger(kFreedb, QStringLiteral("site"), 0));
    SetGroupPosition(bg_source, s.ReadInteger(kFreedb, QStringLiteral("toserver"), 1));
    edt_port->setText(s.ReadString(kFreedb, QStringLiteral("port"), QStringLiteral("80")));
    edt_timeout->setText(
        s.ReadString(kFreedb, QStringLiteral("timeout"), QStringLiteral("10000")));
    edt_proxy->setText(s.ReadString(kFreedb, QStringLiteral("proxy"), QString()));

    cb_auto->setChecked(s.ReadBool(QStringLiteral("auto"), QStringLiteral("open"), true));
    ck_notify->setChecked(s.ReadBool(QStringLiteral("desktop"), QStringLiteral("notify"), true));

    const QTime now = QTime::currentTime();
    Begintime1->setTime(s.ReadTime(kAutorec, QStringLiteral("begintime1"), now));
    begintime2->setTime(s.ReadTime(kAutorec, QStringLiteral("begintime2"), now));
    begintime3->setTime(s.ReadTime(kAutorec, QStringLiteral("begintime3"), now));
    cb_rec1->setChecked(s.ReadBool(kAutorec, QStringLiteral("cb1"), false));
    cb_rec2->setChecked(s.ReadBool(kAutorec, QStringLiteral("cb2"), false));
    cb_rec3->setChecked(s.ReadBool(kAutorec, QStringLiteral("cb3"), false));
    endtime1->setTime(s.ReadTime(kAutorec, QStringLiteral("endtime1"), now));
    endtime2->setTime(s.ReadTime(kAutorec, QStringLiteral("endtime2"), now));
    endtime3->setTime(s.ReadTime(kAutorec, QStringLiteral("endtime3"), now));
    date_time->setDate(s.ReadDate(kAutorec, QStringLiteral("date"), QDate::currentDate()));

    SetListPosition(set_cb_name, s.ReadInteger(QStringLiteral("set"), QStringLiteral("out_name"), 0));
    SetListPosition(scmb, s.ReadInteger(QStringLiteral("set"), QStringLiteral("out_formt"), 0));
    ck_split->setChecked(s.ReadBool(QStringLiteral("record"), QStringLiteral("split"), false));
    ck_addlib->setChecked(s.ReadBool(QStringLiteral("record"), QStringLiteral("addlib"), false));

    if (!tv_setting->currentItem())
        tv_setting->setCurrentItem(tv_setting->topLevelItem(0));

    const int mode = s.ReadInteger(kAutorec, QStringLiteral("format"), 0);
    QRadioButton *modes[] = {rb_sched_disabled, rb_sched_everyday, rb_sched_special};
    if (mode >= 0 && mode <= 2) {
        modes[mode]->setChecked(true);
        SetScheduleMode(mode);
    } else {
        ApplyScheduleRule();
    }
}

void Tfm_setting::SaveOptions() {
    SettingsStore *store = m_context.settings;
    if (!store)
        return;
    SettingsStore &s = *store;
    // One rewrite of the file for the whole dialog, not one per key.
    SettingsStore::Batch batch(s);

    s.WriteInteger(kMp3, QStringLiteral("bitrate"), cb_mp3_bitrate->currentIndex());
    s.WriteInteger(kMp3, QStringLiteral("channel"), cb_mp3_channel->currentIndex());
    s.WriteInteger(kMp3, QStringLiteral("frequency"), cb_mp3_frequency->currentIndex());
    s.WriteInteger(kMp3, QStringLiteral("quality"), ud_mp3_quality->Position());
    s.WriteInteger(kVbrSection, QStringLiteral("Coding Method"), cb_mp3vbrcm->currentIndex());
    s.WriteInteger(kVbrSection, QStringLiteral("vbr bitrate"), cb_mp3vbr_bitrate->currentIndex());
    s.WriteInteger(kVbrSection, QStringLiteral("vbr quality"), ud_vbr_quality->Position());
    s.WriteBool(kVbrSection, QStringLiteral("vbrck"), ck_vbr_header->isChecked());
    s.WriteBool(kVbrSection, QStringLiteral("semb"), ck_enforce_min->isChecked());
    s.WriteBool(kFilt, QStringLiteral("chHFilt"), ck_highpass->isChecked());
    s.WriteBool(kFilt, QStringLiteral("chLFilt"), ck_lowpass->isChecked());
    s.WriteInteger(kFilt, QStringLiteral("udHFiltF"), ud_hfilt_freq->value());
    s.WriteInteger(kFilt, QStringLiteral("udHFiltW"), ud_hfilt_width->value());
    s.WriteInteger(kFilt, QStringLiteral("udLFiltF"), ud_lfilt_freq->value());
    s.WriteInteger(kFilt, QStringLiteral("udLFiltW"), ud_lfilt_width->value());
    s.WriteBool(kExpertSection, QStringLiteral("Bit"), ck_bit->isChecked());
    s.WriteBool(kExpertSection, QStringLiteral("short"), ck_short->isChecked());
    s.WriteBool(kExpertSection, QStringLiteral("allow"), ck_allow->isChecked());
    s.WriteBool(kExpertSection, QStringLiteral("comply"), ck_comply->isChecked());
    s.WriteBool(kExpertSection, QStringLiteral("crc"), ck_crc->isChecked());
    s.WriteInteger(kExpertSection, QStringLiteral("ath"), cb_ath->currentIndex());
    s.WriteInteger(kExpertSection, QStringLiteral("de"), cb_de->currentIndex());
    s.WriteBool(kPrest, QStringLiteral("preset"), ck_preset->isChecked());
    s.WriteBool(kPrest, QStringLiteral("alt"), ck_alt->isChecked());
    s.WriteInteger(kPrest, QStringLiteral("rg_prest"), GroupPosition(bg_prest));
    s.WriteInteger(kPrest, QStringLiteral("rg_alt"), GroupPosition(bg_alt));
    s.WriteInteger(kWavSection, QStringLiteral("mode"), GroupPosition(bg_wav_mode));
    s.WriteInteger(kWavSection, QStringLiteral("bit"), cb_wav_bit->currentIndex());
    s.WriteInteger(kWavSection, QStringLiteral("channel"), cb_wav_channel->currentIndex());
    s.WriteInteger(kWavSection, QStringLiteral("frequency"), cb_wav_frequency->currentIndex());
    s.WriteInteger(kWmaSection, QStringLiteral("format"), cb_wma_format->currentIndex());
    s.WriteInteger(kOggSection, QStringLiteral("channel"), cb_ogg_channel->currentIndex());
    s.WriteInteger(kOggSection, QStringLiteral("frequency"), cb_ogg_frequency->currentIndex());
    s.WriteInteger(kOggSection, QStringLiteral("bitrate"), cb_ogg_bitrate->currentIndex());
    s.WriteInteger(kOggSection, QStringLiteral("max bitrate"), cb_ogg_max->currentIndex());
    s.WriteInteger(kOggSection, QStringLiteral("min bitrate"), cb_ogg_min->currentIndex());
    s.WriteInteger(kOggSection, QStringLiteral("quality"), ud_ogg_quality->Position());
    s.WriteBool(kOggSection, QStringLiteral("oggvbr"), ck_ogg_vbr->isChecked());
    s.WriteBool(kOggSection, QStringLiteral("oggquality"), ck_ogg_quality->isChecked());

    // Its "Incorrect format" is only a notice; an unreadable quality throws and ends the Ok.
    if (scmb->currentText() == QLatin1String("OGG"))
        SharedCommands::Run(m_context.commands.CheckOggSettings);

    s.WriteInteger(kFormat, QStringLiteral("mode"), GrabMode);
    s.WriteInteger(kFormat, QStringLiteral("retries"), ud_retries->Position());
    s.WriteInteger(kFormat, QStringLiteral("stop"), ErrorAction);
    s.WriteInteger(kFreedb, QStringLiteral("site"), cb_site->currentIndex());
    s.WriteInteger(kFreedb, QStringLiteral("toserver"), GroupPosition(bg_source));
    s.WriteString(kFreedb, QStringLiteral("port"), edt_port->text());
    s.WriteString(kFreedb, QStringLiteral("timeout"), edt_timeout->text());
    s.WriteString(kFreedb, QStringLiteral("proxy"), edt_proxy->text());
    s.WriteBool(QStringLiteral("auto"), QStringLiteral("open"), cb_auto->isChecked());
    s.WriteBool(QStringLiteral("desktop"), QStringLiteral("notify"), ck_notify->isChecked());
    s.WriteTime(QStringLiteral("Time"), QStringLiteral("Time"), dtpTime->time());
    s.WriteBool(QStringLiteral("timeclose"), QStringLiteral("bclose"), CB_SHOWD->isChecked());
    s.WriteInteger(QStringLiteral("set"), QStringLiteral("out_name"), set_cb_name->currentIndex());
    s.WriteInteger(QStringLiteral("set"), QStringLiteral("out_formt"), scmb->currentIndex());
    if (cb_rd->currentIndex() >= 0)
        s.WriteInteger(QStringLiteral("rd"), QStringLiteral("rd"), cb_rd->currentIndex());
    s.WriteBool(QStringLiteral("record"), QStringLiteral("split"), ck_split->isChecked());
    s.WriteBool(QStringLiteral("record"), QStringLiteral("addlib"), ck_addlib->isChecked());
    s.WriteInteger(kAutorec, QStringLiteral("format"), m_context.state.ScheduleMode);
    s.WriteDate(kAutorec, QStringLiteral("date"), date_time->date());
    s.WriteTime(kAutorec, QStringLiteral("begintime1"), Begintime1->time());
    s.WriteTime(kAutorec, QStringLiteral("begintime2"), begintime2->time());
    s.WriteTime(kAutorec, QStringLiteral("begintime3"), begintime3->time());
    s.WriteBool(kAutorec, QStringLiteral("cb1"), cb_rec1->isChecked());
    s.WriteBool(kAutorec, QStringLiteral("cb2"), cb_rec2->isChecked());
    s.WriteBool(kAutorec, QStringLiteral("cb3"), cb_rec3->isChecked());
    s.WriteTime(kAutorec, QStringLiteral("endtime1"), endtime1->time());
    s.WriteTime(kAutorec, QStringLiteral("endtime2"), endtime2->time());
    s.WriteTime(kAutorec, QStringLiteral("endtime3"), endtime3->time());

    if (m_context.state.CurrentView == View::Cd && driveCombo->currentIndex() >= 0 &&
        SelectCdDrive)
        SelectCdDrive(driveCombo->currentIndex() + 1);
    batch.Commit();
}

void Tfm_setting::btn_defaultClick() {
    CB_SHOWD->setChecked(false);
    cb_mp3_bitrate->setCurrentIndex(9);
    cb_mp3_channel->setCurrentIndex(1);
    cb_mp3_frequency->setCurrentIndex(7);
    ud_mp3_quality->SetPosition(5);
    cb_mp3vbrcm->setCurrentIndex(0);
    cb_mp3vbr_bitrate->setCurrentIndex(9);
    ud_vbr_quality->SetPosition(5);
    ck_vbr_header->setChecked(true);
    ck_enforce_min->setChecked(false);
    ck_highpass->setChecked(false);
    ck_lowpass->setChecked(false);
    ud_hfilt_freq->setValue(30);
    ud_hfilt_width->setValue(5);
    ud_lfilt_freq->setValue(15160);
    ud_lfilt_width->setValue(750);
    ck_bit->setChecked(true);
    ck_short->setChecked(true);
    ck_allow->setChecked(false);
    ck_comply->setChecked(false);
    ck_crc->setChecked(false);
    cb_ath->setCurrentIndex(0);
    cb_de->setCurrentIndex(0);
    ck_preset->setChecked(false);
    ck_alt->setChecked(false);
    SetGroupPosition(bg_prest, 0);
    SetGroupPosition(bg_alt, 0);
    SetGroupPosition(bg_wav_mode, 0);
    cb_wav_bit->setCurrentIndex(5);
    cb_wav_channel->setCurrentIndex(1);
    cb_wav_frequency->setCurrentIndex(8);
    cb_wma_format->setCurrentIndex(9);
    cb_ogg_channel->setCurrentIndex(1);
    cb_ogg_frequency->setCurrentIndex(7);
    cb_ogg_bitrate->setCurrentIndex(9);
    cb_ogg_max->setCurrentIndex(9);
    cb_ogg_min->setCurrentIndex(9);
    ud_ogg_quality->SetPosition(300);
    ck_ogg_vbr->setChecked(false);
    ck_ogg_quality->setChecked(false);
    cb_auto->setChecked(true);
    ck_notify->setChecked(true);
    GrabMode = 0;
    rb_burst->setChecked(true);
    ud_retries->SetPosition(5);
    ErrorAction = 0;
    rb_stop->setChecked(true);
    cb_site->setCurrentIndex(0);
    SetGroupPosition(bg_source, 1);
    edt_port->setText(QStringLiteral("80"));
    edt_timeout->setText(QStringLiteral("10000"));
    edt_proxy->clear();
    set_cb_name->setCurrentIndex(0);
    cb_name->setCurrentIndex(0);
    scmb->setCurrentIndex(0);
    ck_split->setChecked(false);
    ck_addlib->setChecked(false);

    ApplyShutdownRule();
    ApplyVbrRule();
    ApplyFilterRule();
    ApplyPresetRules();
    ApplyWavRule();
    ApplyOggVbrRule();
    ApplyOggQualityRule();
    ApplyScheduleRule();
}

void Tfm_setting::btn_okClick() {
    try {
        SaveOptions();
    } catch (const TunviraError &e) {
        // The file keeps its old content; the dialog stays open with the user's choices.
        if (ShowError)
            ShowError(e.Message());
        return;
    }
    hide();
}

void Tfm_setting::btn_closeClick() { hide(); }

void Tfm_setting::Button7Click() {
    if (!ChooseFolder)
        return;
    const QString folder = ChooseFolder(ed_out->text());
    if (folder.isEmpty())
        return;
    // Stored at once: the choice holds even when the dialog is then closed with "Close".
    if (m_context.settings)
        m_context.settings->WriteString(QStringLiteral("video"), QStringLiteral("path"), folder);
    ed_out->setText(Tfm_settingPaths::WithTrailingSeparator(folder));
}

void Tfm_setting::ShowPage(int treePosition) {
    if (treePosition < 0 || treePosition >= int(std::size(kTree)))
        return;
    lab_title->setText(QString::fromLatin1(kTree[treePosition].header));
    pages->setCurrentIndex(kTree[treePosition].page);
}

void Tfm_setting::showEvent(QShowEvent *event) {
    LoadOptions();
    if (QTreeWidgetItem *item = tv_setting->currentItem())
        ShowPage(item->data(0, Qt::UserRole).toInt());
    QDialog::showEvent(event);
}

void Tfm_setting::FillRecordingControls() {
    if (!AudioRecord1)
        return;
    m_filling = true;
    cb_rd->clear();
    cb_rdson->clear();
    const int deviceCount = AudioRecord1->GetDeviceCount();
    for (int i = 0; i <= deviceCount; ++i) {
        AudioRecord1->SetDevice(i);
        cb_rd->addItem(AudioRecord1->GetDeviceName());
    }
    const int rd = m_context.settings
                       ? m_context.settings->ReadInteger(QStringLiteral("rd"), QStringLiteral("rd"),
                                                         deviceCount)
                       : deviceCount;
    SetListPosition(cb_rd, rd);
    // The device shown is the one recorded from.
    if (cb_rd->currentIndex() >= 0)
        AudioRecord1->SetDevice(cb_rd->currentIndex());
    FillLines();
    m_filling = false;
}

void Tfm_setting::FillLines() {
    cb_rdson->clear();
    const int lineCount = AudioRecord1->GetLineCount();
    int selected = -1;
    for (int line = 1; line <= lineCount; ++line) {
        AudioRecord1->SetLine(line);
        cb_rdson->addItem(AudioRecord1->GetLineName());
        if (AudioRecord1->GetLineSelected())
            selected = line - 1;
    }
    cb_rdson->setCurrentIndex(selected);
    AudioRecord1->SetLine(cb_rdson->currentIndex() + 1);
    tb_rd->setValue(AudioRecord1->GetLineVolume());
}

void Tfm_setting::LoadShutdownControls() {
    if (!m_context.settings)
        return;
    dtpTime->setTime(m_context.settings->ReadTime(QStringLiteral("Time"), QStringLiteral("Time"),
                                                  QTime::currentTime()));
    CB_SHOWD->setChecked(
        m_context.settings->ReadBool(QStringLiteral("timeclose"), QStringLiteral("bclose"), false));
    ApplyShutdownRule();
}

// ---- LiveOptions ----

bool Tfm_setting::AutoOpenFolder() const { return cb_auto->isChecked(); }
QString Tfm_setting::CommandLine() const { return txtCommLine->toPlainText(); }
int Tfm_setting::RecordFormat() const { return scmb->currentIndex(); }
int Tfm_setting::RecordNaming() const { return set_cb_name->currentIndex(); }
int Tfm_setting::RipperNaming() const { return cb_name->currentIndex(); }
int Tfm_setting::OggChannelPosition() const { return cb_ogg_channel->currentIndex(); }
bool Tfm_setting::OggVbr() const { return ck_ogg_vbr->isChecked(); }
bool Tfm_setting::OggQuality() const { return ck_ogg_quality->isChecked(); }
QString Tfm_setting::OggQualityText() const { return edt_ogg_quality->text(); }
