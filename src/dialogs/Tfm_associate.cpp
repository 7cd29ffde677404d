/*
 * Shows one check box per audio file type and turns the ticks into system associations for the
 * running program. Types() ties each box to its extension and settings key, and both the loading
 * and the applying go through that list. Showing the dialog fills the boxes from the settings. The
 * Associate button applies and stores the types one by one, then closes.
 */
#include "dialogs/Tfm_associate.h"

#include "engines/platform/Association.h"
#include "settings/SettingsStore.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The settings section that showEvent reads from and btnAssociateClick writes to.
const QString kSection = QStringLiteral("assoc");
} // namespace

Tfm_associate::Tfm_associate(QWidget *parent, AppContext &context)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), m_context(context) {
    setObjectName(QStringLiteral("fm_associate"));
    setWindowTitle(QStringLiteral("Associate"));
    setModal(false);

    gb_type = new QGroupBox(QStringLiteral("Associate Type"), this);
    cbx_mp3 = new QCheckBox(QStringLiteral(". MP3"), gb_type);
    cbx_wav = new QCheckBox(QStringLiteral(".WAV"), gb_type);
    cbx_ogg = new QCheckBox(QStringLiteral(". OGG"), gb_type);
    cbx_wma = new QCheckBox(QStringLiteral(". WMA"), gb_type);
    cbx_flac = new QCheckBox(QStringLiteral(". FLAC"), gb_type);
    cbx_m4a = new QCheckBox(QStringLiteral(". M4A"), gb_type);
    cbx_opus = new QCheckBox(QStringLiteral(". OPUS"), gb_type);
    cbx_mp3->setObjectName(QStringLiteral("cbx_mp3"));
    cbx_wav->setObjectName(QStringLiteral("cbx_wav"));
    cbx_ogg->setObjectName(QStringLiteral("cbx_ogg"));
    cbx_wma->setObjectName(QStringLiteral("cbx_wma"));
    cbx_flac->setObjectName(QStringLiteral("cbx_flac"));
    cbx_m4a->setObjectName(QStringLiteral("cbx_m4a"));
    cbx_opus->setObjectName(QStringLiteral("cbx_opus"));
    auto *boxes = new QVBoxLayout(gb_type);
    // The boxes stand in the same order as in Types(), so the types are applied from top to
    // bottom.
    for (QCheckBox *box : {cbx_mp3, cbx_wav, cbx_ogg, cbx_wma, cbx_flac, cbx_m4a, cbx_opus})
        boxes->addWidget(box);

    btn_associate = new QPushButton(QStringLiteral("Associate"), this);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    btn_associate->setObjectName(QStringLiteral("btn_associate"));
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    btn_associate->setDefault(true);
    connect(btn_associate, &QPushButton::clicked, this, &Tfm_associate::btnAssociateClick);
    connect(btn_cancel, &QPushButton::clicked, this, &Tfm_associate::btnCancelClick);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btn_associate);
    buttons->addWidget(btn_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(gb_type);
    layout->addLayout(buttons);
    // The dialog takes the size its contents need and the user cannot change it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Adding a type here is enough for it to be loaded, applied and stored. The extension has its dot
// and the key has none. The box pointers are set in the constructor, so the list is usable only
// after that.
QList<Tfm_associate::Type> Tfm_associate::Types() const {
    // The first four keep their places and stored keys from before the later three came.
    return {{cbx_mp3, ".mp3", "mp3"},    {cbx_wav, ".wav", "wav"}, {cbx_ogg, ".ogg", "ogg"},   {cbx_wma, ".wma", "wma"},
            {cbx_flac, ".flac", "flac"}, {cbx_m4a, ".m4a", "m4a"}, {cbx_opus, ".opus", "opus"}};
}

void Tfm_associate::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // The stored choices, whatever the system holds meanwhile.
    for (const Type &type : Types()) {
        // A missing key, or a context without settings, gives an unticked box. Since this runs at
        // each show, ticks left behind by Cancel are replaced by the stored ones.
        const bool stored = m_context.settings &&
                            m_context.settings->ReadBool(kSection, QLatin1String(type.key), false);
        type.box->setChecked(stored);
    }
}

void Tfm_associate::btnAssociateClick() {
    Association association;
    // The full path of the running binary, which is what the types get associated with.
    const QString program = QCoreApplication::applicationFilePath();
    for (const Type &type : Types()) {
        const bool checked = type.box->isChecked();
        if (checked)
            association.AssociateType(QLatin1String(type.extension), program);
        else
            association.UnassociateType(QLatin1String(type.extension));
        // Comes after the system change, so a throw there leaves the old stored choice. If OGG
        // fails, MP3 and WAV are already changed and stored, while OGG keeps its old setting.
        if (m_context.settings)
            m_context.settings->WriteBool(kSection, QLatin1String(type.key), checked);
    }
    close();
}

// Nothing is applied or stored; the changed ticks are dropped at the next show.
void Tfm_associate::btnCancelClick() { close(); }
