#include "settings/Tfm_setting.h"

#include "core/AppContext.h"
#include "settings/Tfm_settingUpDown.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimeEdit>

// The rules between the dialog's controls. They hold after loading, after "Default" and after
// every change by the user.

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

void Tfm_setting::ApplyRules() {
    ApplyShutdownRule();
    ApplyVbrRule();
    ApplyFilterRule();
    ApplyPresetRules();
    ApplyWavRule();
    ApplyOggVbrRule();
    ApplyOggQualityRule();
    ApplyScheduleRule();
}
