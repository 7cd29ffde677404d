#pragma once

#include "radio/StationUpdate.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// "Update stations": a small modeless window with the update's progress and a Cancel button.
// The station file is written once, at the end of a run that fully succeeded; a cancel or an
// error leaves it as it was. Deletes itself when closed. User-interface thread only.
class StationUpdateDialog : public QDialog {
    Q_OBJECT
public:
    StationUpdateDialog(StationDirectory::Settings settings, QString radioPath, QWidget *parent);

    void Start();
    bool Done() const { return m_done; }

    QLabel *lab_update = nullptr;
    QProgressBar *bar_update = nullptr;
    QPushButton *btn_cancel = nullptr;

signals:
    // After stations were written to the file; `added` is how many.
    void StationsAdded(int added);
    // The run ended: success, error or cancel; the label says which.
    void Ended();

protected:
    void reject() override; // Cancel, Escape and the close box

private:
    void OnProgress(int done, int total, const QString &tag);
    void OnFinished(const QString &error, const std::vector<StationRecord> &stations);
    void End(const QString &text);
    void FitText();

    StationUpdate m_update;
    QString m_radioPath;
    bool m_done = false;
};
