/*
 * Shows the progress of a station update, stores its result and reports the outcome in one label;
 * the radio pane's command that opens the window is here too. Start sets the worker going,
 * OnProgress follows the searches, and OnFinished merges the stations into the file in one step.
 * Success, failure and cancel all go through End, which sets m_done. From then on reject just
 * closes the window, and UpdateStations may replace it with a new one.
 */
#include "radio/StationUpdateDialog.h"

#include "core/AppContext.h"
#include "core/TunviraError.h"
#include "radio/RadioPane.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

StationUpdateDialog::StationUpdateDialog(StationDirectory::Settings settings, QString radioPath,
                                         QWidget *parent)
    : QDialog(parent), m_update(std::move(settings)), m_radioPath(std::move(radioPath)) {
    setObjectName(QStringLiteral("StationUpdateDialog"));
    setWindowTitle(QStringLiteral("Update stations"));
    // Qt deletes the window when it closes, so it has to be allocated with new, as UpdateStations
    // does.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    auto *layout = new QVBoxLayout(this);
    lab_update = new QLabel(QStringLiteral("Connecting to the station directory..."), this);
    lab_update->setObjectName(QStringLiteral("lab_update"));
    lab_update->setWordWrap(true);
    lab_update->setMinimumWidth(360);
    bar_update = new QProgressBar(this);
    bar_update->setObjectName(QStringLiteral("bar_update"));
    bar_update->setAccessibleName(QStringLiteral("Update progress"));
    bar_update->setRange(0, int(StationDirectory::Searches().size()));
    bar_update->setValue(0);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    layout->addWidget(lab_update);
    layout->addWidget(bar_update);
    layout->addWidget(btn_cancel, 0, Qt::AlignRight);
    connect(btn_cancel, &QPushButton::clicked, this, &StationUpdateDialog::reject);
    // StationUpdate emits from calls queued to this thread, so both handlers may touch widgets
    // directly.
    connect(&m_update, &StationUpdate::Progress, this, &StationUpdateDialog::OnProgress);
    connect(&m_update, &StationUpdate::Finished, this, &StationUpdateDialog::OnFinished);
}

void StationUpdateDialog::Start() { m_update.Start(); }

void StationUpdateDialog::reject() {
    // A run that has already ended keeps its outcome: closing the window then neither cancels nor
    // rewrites the label.
    if (!m_done) {
        m_update.Cancel(); // returns once the worker has stopped
        End(QStringLiteral("Cancelled; the radio stations were not changed."));
    }
    QDialog::reject();
}

void StationUpdateDialog::OnProgress(int done, int total, const QString &tag) {
    bar_update->setRange(0, total);
    bar_update->setValue(done);
    // done counts finished searches, so the one now running is done + 1: with 0 of 5 finished the
    // label says 1 of 5.
    lab_update->setText(QStringLiteral("Fetching \"%1\" stations (%2 of %3)...").arg(tag).arg(done + 1).arg(total));
    FitText();
}

void StationUpdateDialog::OnFinished(const QString &error, const std::vector<StationRecord> &stations) {
    // Error texts arrive as full sentences, so the closing remark is appended after a space.
    if (!error.isEmpty()) {
        End(error + QStringLiteral(" The radio stations were not changed."));
        return;
    }
    StationFile::Merge merge;
    try {
        merge = StationFile(m_radioPath).AppendAllIfAbsent(stations, kDirectoryKey,
                                                           StationDirectory::kMaxStationsAfterUpdate);
    } catch (const TunviraError &e) {
        End(e.Message() + QStringLiteral(" The radio stations were not changed."));
        return;
    }
    // A count above zero with nothing written means the merge hit the ceiling. A count of 0 goes
    // on to the "No new stations" text, whatever written says.
    if (merge.added > 0 && !merge.written) {
        End(QStringLiteral("This update would add %1 stations and bring the radio stations to %2, more than "
                           "the %3 an update may fill them to. The radio stations were not changed.")
                .arg(merge.added)
                .arg(merge.total)
                .arg(StationDirectory::kMaxStationsAfterUpdate));
        return;
    }
    // The last progress report was one short of the total, for instance 4 of 5, so the bar is
    // filled here.
    bar_update->setValue(bar_update->maximum());
    End(merge.added == 0 ? QStringLiteral("No new stations: all %1 found are already in the radio stations.")
                               .arg(stations.size())
                         : QStringLiteral("Added %1 new stations to the radio stations.").arg(merge.added));
    // Emitted after End, so the label already shows the outcome and Done() is true when listeners
    // refresh their lists.
    if (merge.added > 0)
        emit StationsAdded(merge.added);
}

void StationUpdateDialog::End(const QString &text) {
    // Set before Ended is emitted: a listener that closes the window from that signal finds the
    // run over, and reject does not cancel it again.
    m_done = true;
    lab_update->setText(text);
    btn_cancel->setText(QStringLiteral("Close"));
    FitText();
    emit Ended();
}

// A long error wraps to more lines than the window was first given; grow it so none is cut.
void StationUpdateDialog::FitText() {
    // heightForWidth gives the height of the wrapped text at the label's present width; as a
    // minimum height it makes the layout ask for that room. activate() applies this at once
    // instead of at the next layout event.
    lab_update->setMinimumHeight(lab_update->heightForWidth(lab_update->width()));
    layout()->activate();
}

// The radio view's command, kept beside its window so the pane only names it.
void RadioPane::UpdateStations() {
    // The search succeeds because each dialog is created below with Owner() as its parent. A
    // running update is brought to the front instead of starting a second one; a finished window
    // is closed and replaced, since each dialog serves one run.
    if (auto *open = Owner()->findChild<StationUpdateDialog *>()) {
        if (!open->Done()) {
            open->raise();
            open->activateWindow();
            return;
        }
        open->close();
    }
    auto *dialog = new StationUpdateDialog(StationDirectory::ReadSettings(m_context.settings),
                                           DataFile(QStringLiteral("radio.dat")), Owner());
    // The pane is the connection's context object, so the lambda is not called once the pane has
    // been destroyed.
    connect(dialog, &StationUpdateDialog::StationsAdded, this, [this] { tvClick(); });
    dialog->show();
    dialog->Start();
}
