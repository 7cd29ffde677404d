#pragma once

#include "settings/Tfm_settingLive.h"

#include <QDialog>
#include <functional>
#include <vector>

class Tfm_settingUpDown;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;
class QTreeWidget;
struct AppState;
struct AppContext;
namespace Tfm_settingOptions {
struct Option;
}

// The Options dialog. Created once at start-up and only hidden when closed. Its controls are
// public because they are also the live settings that the recorder, the schedule, the
// converter, the ripper and the encoder configuration read when they act.
// User-interface thread only.
class Tfm_setting : public QDialog, public LiveOptions {
    Q_OBJECT
public:
    explicit Tfm_setting(AppContext &context, QWidget *parent = nullptr);
    ~Tfm_setting() override;

    // Hooks set by the main window. ChooseFolder runs the folder browser in its output-folder
    // mode starting at `start` and returns the chosen folder, empty when cancelled.
    std::function<QString(const QString &start)> ChooseFolder;
    // Selects CD drive `number` (from 1) on the grabber; run by Ok while the CD view is shown.
    std::function<void(int number)> SelectCdDrive;
    // Shows an error that abandoned Ok; defaults to an information box.
    std::function<void(const QString &message)> ShowError;

    void LoadOptions();
    void SaveOptions();
    // Run once at start-up: the shutdown box and time, which later showings do not reload.
    void LoadShutdownControls();

    void btn_okClick();
    void btn_defaultClick();
    void btn_closeClick();
    void Button7Click();
    void ShowPage(int treePosition);

    // Program-wide values owned by the dialog (the schedule mode lives in AppState).
    int GrabMode = 0;
    int ErrorAction = 0;

    // LiveOptions
    bool AutoOpenFolder() const override;
    QString CommandLine() const override;
    int RecordFormat() const override;
    int RecordNaming() const override;
    int RipperNaming() const override;
    int OggChannelPosition() const override;
    bool OggVbr() const override;
    bool OggQuality() const override;
    QString OggQualityText() const override;

    // Frame
    QTreeWidget *tv_setting = nullptr;
    QLabel *lab_title = nullptr;
    QStackedWidget *pages = nullptr;
    QPushButton *btn_ok = nullptr, *btn_default = nullptr, *btn_close = nullptr;

    // General page
    QLineEdit *ed_out = nullptr;
    QPushButton *Button7 = nullptr;
    QCheckBox *cb_auto = nullptr;
    QComboBox *set_cb_name = nullptr, *cb_name = nullptr, *scmb = nullptr;
    QCheckBox *CB_SHOWD = nullptr;
    QCheckBox *ck_notify = nullptr; // on by default
    QTimeEdit *dtpTime = nullptr;

    // Record page; the recording subsystem fills and drives the source controls.
    QComboBox *cb_rd = nullptr, *cb_rdson = nullptr;
    QSlider *tb_rd = nullptr;
    QCheckBox *ck_split = nullptr, *ck_addlib = nullptr; // off by default
    QRadioButton *rb_sched_disabled = nullptr, *rb_sched_everyday = nullptr,
                 *rb_sched_special = nullptr;
    QDateEdit *date_time = nullptr;
    QCheckBox *cb_rec1 = nullptr, *cb_rec2 = nullptr, *cb_rec3 = nullptr;
    QTimeEdit *Begintime1 = nullptr, *begintime2 = nullptr, *begintime3 = nullptr;
    QTimeEdit *endtime1 = nullptr, *endtime2 = nullptr, *endtime3 = nullptr;

    // Ripper page
    QRadioButton *rb_burst = nullptr, *rb_synch = nullptr, *rb_secure = nullptr,
                 *rb_paranoid = nullptr;
    QLineEdit *edt_retries = nullptr;
    Tfm_settingUpDown *ud_retries = nullptr;
    QRadioButton *rb_stop = nullptr, *rb_silence = nullptr, *rb_cut = nullptr;
    QComboBox *cb_site = nullptr;
    QLineEdit *edt_port = nullptr, *edt_timeout = nullptr, *edt_proxy = nullptr;
    QGroupBox *rg_source = nullptr;
    QButtonGroup *bg_source = nullptr;
    QComboBox *driveCombo = nullptr;

    // MP3 general page
    QComboBox *cb_mp3_frequency = nullptr, *cb_mp3_channel = nullptr, *cb_mp3_bitrate = nullptr;
    QLineEdit *edt_mp3_quality = nullptr;
    Tfm_settingUpDown *ud_mp3_quality = nullptr;

    // MP3 VBR page
    QComboBox *cb_mp3vbrcm = nullptr, *cb_mp3vbr_bitrate = nullptr;
    QLineEdit *edt_vbr_quality = nullptr;
    Tfm_settingUpDown *ud_vbr_quality = nullptr;
    QCheckBox *ck_vbr_header = nullptr, *ck_enforce_min = nullptr;

    // MP3 filter page
    QCheckBox *ck_highpass = nullptr, *ck_lowpass = nullptr;
    QSpinBox *ud_hfilt_freq = nullptr, *ud_hfilt_width = nullptr;
    QSpinBox *ud_lfilt_freq = nullptr, *ud_lfilt_width = nullptr;
    QLabel *lab_hfilt_width = nullptr, *lab_lfilt_width = nullptr;

    // MP3 expert page
    QCheckBox *ck_crc = nullptr, *ck_comply = nullptr, *ck_allow = nullptr, *ck_short = nullptr,
              *ck_bit = nullptr;
    QComboBox *cb_ath = nullptr, *cb_de = nullptr;

    // MP3 presets page
    QCheckBox *ck_preset = nullptr, *ck_alt = nullptr;
    QGroupBox *rg_prest = nullptr, *rg_alt = nullptr;
    QButtonGroup *bg_prest = nullptr, *bg_alt = nullptr;

    // MP3 command-line page
    QPlainTextEdit *txtCommLine = nullptr;

    // WAV page
    QGroupBox *rg_wav_mode = nullptr;
    QButtonGroup *bg_wav_mode = nullptr;
    QComboBox *cb_wav_frequency = nullptr, *cb_wav_bit = nullptr, *cb_wav_channel = nullptr;

    // WMA page
    QComboBox *cb_wma_format = nullptr;

    // OGG page
    QComboBox *cb_ogg_frequency = nullptr, *cb_ogg_channel = nullptr, *cb_ogg_bitrate = nullptr;
    QCheckBox *ck_ogg_vbr = nullptr, *ck_ogg_quality = nullptr;
    QComboBox *cb_ogg_min = nullptr, *cb_ogg_max = nullptr;
    QLineEdit *edt_ogg_quality = nullptr;
    Tfm_settingUpDown *ud_ogg_quality = nullptr;

    // Control rules, public so the windows' tests can state them.
    void ApplyVbrRule();
    void ApplyFilterRule();
    void ApplyPresetRule();    // after "Preset" changed
    void ApplyAltPresetRule(); // after "Alt-Preset" changed
    void ApplyWavRule();
    void ApplyOggVbrRule();
    void ApplyOggQualityRule();
    void ApplyScheduleRule();
    void ApplyShutdownRule();

    // Every stored setting of the dialog, in Ok's order of writing (Tfm_settingOptions.cpp).
    static const std::vector<Tfm_settingOptions::Option> &StoredOptions();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildFrame();
    QWidget *BuildGeneralPage();
    QWidget *BuildRecordPage();
    QWidget *BuildRipperPage();
    QWidget *BuildMp3GeneralPage();
    QWidget *BuildVbrPage();
    QWidget *BuildFilterPage();
    QWidget *BuildExpertPage();
    QWidget *BuildPresetsPage();
    QWidget *BuildCommandLinePage();
    QWidget *BuildWavPage();
    QWidget *BuildWmaPage();
    QWidget *BuildOggPage();
    void ApplyPresetRules();
    void ApplyRules(); // every rule, after loading and "Default"
    void SetScheduleMode(int mode);

    AppContext &m_context;
};
