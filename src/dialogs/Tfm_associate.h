#pragma once

#include "core/AppContext.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QPushButton;

// Lets the user make Tunvira the program that opens MP3, WAV, OGG, WMA, FLAC, M4A and Opus
// files, or undo it. The choices are kept in the settings store's "assoc" section and shown
// again every time the dialog appears. Non-modal; closing only hides it.
class Tfm_associate : public QDialog {
    Q_OBJECT
public:
    Tfm_associate(QWidget *parent, AppContext &context);

    // Associates or unassociates each type in the order MP3, WAV, OGG, WMA, FLAC, M4A, Opus and stores each
    // choice after its type is done; then closes. A refused write throws TunviraError,
    // leaving the later types untouched and the dialog open.
    void btnAssociateClick();
    void btnCancelClick();

    QGroupBox *gb_type = nullptr;
    QCheckBox *cbx_mp3 = nullptr;
    QCheckBox *cbx_wav = nullptr;
    QCheckBox *cbx_ogg = nullptr;
    QCheckBox *cbx_wma = nullptr;
    QCheckBox *cbx_flac = nullptr;
    QCheckBox *cbx_m4a = nullptr;
    QCheckBox *cbx_opus = nullptr;
    QPushButton *btn_associate = nullptr;
    QPushButton *btn_cancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Type {
        QCheckBox *box;
        const char *extension;
        const char *key;
    };
    QList<Type> Types() const;

    AppContext &m_context;
};
