#include "settings/Tfm_setting.h"

#include "core/AppContext.h"
#include "core/TunviraError.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_settingOptions.h"
#include "settings/Tfm_settingPaths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimeEdit>
#include <QTreeWidget>

namespace Opt = Tfm_settingOptions;

Tfm_setting::Tfm_setting(AppContext &context, QWidget *parent)
    : QDialog(parent), m_context(context) {
    setWindowTitle(QStringLiteral("Options"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    setModal(false);
    BuildFrame();
    Opt::FillLists(*this);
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

void Tfm_setting::LoadOptions() {
    SettingsStore *store = m_context.settings;
    if (!store)
        return;
    for (const Opt::Option &option : StoredOptions())
        if (option.steps & Opt::kLoad)
            Opt::Load(option, *store, *this);
    if (!tv_setting->currentItem())
        tv_setting->setCurrentItem(tv_setting->topLevelItem(0));
    ApplyRules();
}

void Tfm_setting::SaveOptions() {
    SettingsStore *store = m_context.settings;
    if (!store)
        return;
    // One rewrite of the file for the whole dialog, not one per key.
    SettingsStore::Batch batch(*store);
    bool checked = false;
    for (const Opt::Option &option : StoredOptions()) {
        if (!(option.steps & Opt::kSave))
            continue;
        // Its "Incorrect format" is only a notice; an unreadable quality throws and ends the
        // Ok with the encoder keys already written.
        if (!checked && !(option.steps & Opt::kEncoder)) {
            checked = true;
            if (scmb->currentText() == QLatin1String("OGG"))
                SharedCommands::Run(m_context.commands.CheckOggSettings);
        }
        Opt::Save(option, *store, *this);
    }

    if (m_context.state.CurrentView == View::Cd && driveCombo->currentIndex() >= 0 &&
        SelectCdDrive)
        SelectCdDrive(driveCombo->currentIndex() + 1);
    batch.Commit();
}

void Tfm_setting::btn_defaultClick() {
    for (const Opt::Option &option : StoredOptions())
        if (option.steps & Opt::kReset)
            Opt::Reset(option, *this);
    cb_name->setCurrentIndex(0); // the ripper's naming is never stored
    ApplyRules();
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

void Tfm_setting::showEvent(QShowEvent *event) {
    LoadOptions();
    if (QTreeWidgetItem *item = tv_setting->currentItem())
        ShowPage(item->data(0, Qt::UserRole).toInt());
    QDialog::showEvent(event);
}

void Tfm_setting::LoadShutdownControls() {
    if (!m_context.settings)
        return;
    for (const Opt::Option &option : StoredOptions())
        if (option.steps & Opt::kStartUp)
            Opt::Load(option, *m_context.settings, *this);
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
