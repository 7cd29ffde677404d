#include "radio/RadioPane.h"

#include "core/AppContext.h"
#include "core/TunviraError.h"
#include "radio/FavoritesStore.h"
#include "radio/Reminder.h"
#include "radio/StationFile.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QModelIndex>

// The radio view's side of the stream player: which station connects, the list's playing row,
// the status texts and what the main window shows as playing.

namespace {

const QString kConnecting = QStringLiteral("connecting...");
const QString kNotFound = QStringLiteral("Cann't find server or the address is wrong. Please try again later");
const QString kNetworkDown = QStringLiteral("Please check network connection is reachable.");
const QString kCertificateRefused = QStringLiteral(" The server's certificate could not be verified.");
const QString kZeroTime = QStringLiteral("00:00:00");
const QString kServerClosed = QStringLiteral("The station stopped sending: the server closed the connection.");
const QString kServerSilent = QStringLiteral("The station stopped sending: no data came for %1 seconds.");

} // namespace

void RadioPane::Audition() {
    const QString address = url->text().trimmed();
    if (address.isEmpty())
        return;
    // An audition given up before it connected leaves no blank row behind.
    DropPendingAuditions(-1);
    // An address the list shows already is auditioned on its own row, so auditions of one
    // stream do not pile up rows.
    int row = -1;
    for (int i = 0; i < LV->topLevelItemCount() && row < 0; ++i)
        if (LV->topLevelItem(i)->text(kStreamColumn) == address)
            row = i;
    if (row < 0) {
        AddRow(StationRecord{QString(), address, QString(), QString()});
        row = LV->topLevelItemCount() - 1;
        // Named from the server's headers once it connects; taken away again if it does not.
        LV->topLevelItem(row)->setData(kTitleColumn, kAuditionRole, true);
    }
    // The auditioned row is the station last started and the list is the active one: the
    // highlight and Play/Pause follow it.
    m_clickedIndex = row;
    m_context.state.StationListActive = true;
    LV->clearSelection();
    SelectRow(row);
    RedrawList();
    Connect(address);
    url->setText(address);
}

void RadioPane::DropPendingAuditions(int keep) {
    for (int i = LV->topLevelItemCount() - 1; i >= 0; --i) {
        if (i == keep || !LV->topLevelItem(i)->data(kTitleColumn, kAuditionRole).toBool())
            continue;
        delete LV->takeTopLevelItem(i);
        if (m_clickedIndex == i)
            m_clickedIndex = -1;
        else if (m_clickedIndex > i)
            --m_clickedIndex;
    }
}

// ---- Stream player -----------------------------------------------------------------------

// A connect still under way is given up for the new one.
void RadioPane::Connect(const QString &address) { m_player.Connect(address); }

void RadioPane::ConnectToSelectedRow() {
    panel_state->show();
    panel_state->raise();
    panel_radio->hide();
    if (LV->topLevelItemCount() == 0)
        return;
    const int row = SelectedRow();
    if (row < 0)
        return;
    m_clickedIndex = row;
    RedrawList();
    const QString address = RowOf(row).value(kStreamColumn);
    Connect(address);
    url->setText(address);
}

void RadioPane::PlaySelectedStation() {
    if (m_context.state.StationPlaying) {
        m_player.RestartClock();
        EnterHistory();
    }
    ConnectToSelectedRow();
}

void RadioPane::PlayPause() {
    AppState &s = m_context.state;
    panel_radio->hide();
    if (s.PlayerActive)
        SharedCommands::Run(m_context.commands.StopPlayback);
    const int count = LV->topLevelItemCount();
    if (count == 0)
        return;
    if (SelectedRow() < 0) {
        if (!s.StationPlaying)
            SelectRow(0);
        else if (m_clickedIndex >= 0 && m_clickedIndex < count)
            SelectRow(m_clickedIndex);
        else
            return;
    }
    m_clickedIndex = SelectedRow();
    if (s.StationPlaying) {
        m_player.PauseOrResume();
        m_context.nowPlaying.SetPaused(PlaySource::Station, s.StationPaused);
        panel_state->hide();
        RedrawList();
        return;
    }
    panel_state->show();
    panel_state->raise();
    const QString address = RowOf(m_clickedIndex).value(kStreamColumn);
    Connect(address);
    url->setText(address);
}

void RadioPane::StopStation() {
    // A connect under way is given up as well, so that nothing of it shows afterwards.
    if (!m_context.state.StationPlaying && !m_player.Connecting())
        return;
    m_player.Stop();
    // An audition stopped before it connected has no name to show.
    DropPendingAuditions(-1);
    m_context.nowPlaying.Clear(PlaySource::Station);
    m_title.clear();
    m_context.state.CurrentStationTitle.clear();
    Lstatus->clear();
    eurl->clear();
    egenre->clear();
    ename->clear();
    url->clear();
    if (m_context.commands.SetTimeDisplay)
        m_context.commands.SetTimeDisplay(kZeroTime);
    panel_state->hide();
    act_StationInfo->setEnabled(false);
    RedrawList();
}

void RadioPane::StepStation(int delta) {
    const int count = LV->topLevelItemCount();
    if (count == 0)
        return;
    AppState &s = m_context.state;
    const int selected = SelectedRow();
    const int row = selected < 0 ? 0 : qBound(0, selected + delta, count - 1);
    m_clickedIndex = row;
    LV->clearSelection();
    SelectRow(row);
    s.StationListActive = true;
    if (!s.StationPlaying) {
        RedrawList();
        return;
    }
    SharedCommands::Run(m_context.commands.StopPlayback);
    RedrawList();
    const QString address = RowOf(row).value(kStreamColumn);
    Connect(address);
    url->setText(address);
}

void RadioPane::NextStation() { StepStation(1); }

void RadioPane::PreviousStation() { StepStation(-1); }

void RadioPane::Timer1Tick() {
    const AppState &s = m_context.state;
    if (!s.StationPlaying || s.StationPaused || s.PlayerActive || s.Recording)
        return;
    if (m_context.commands.SetTimeDisplay)
        m_context.commands.SetTimeDisplay(StreamPlayer::FormatElapsed(m_player.ElapsedMs()));
}

void RadioPane::OnConnectStarted() {
    // The stream played before is gone.
    m_context.nowPlaying.Clear(PlaySource::Station);
    Lstatus->setText(kConnecting);
    lab_state->setText(kConnecting);
    eurl->clear();
    egenre->clear();
    ename->clear();
}

void RadioPane::OnHeadersRead(const RadioText::IcyFields &fields) {
    if (fields.Name)
        ename->setText(*fields.Name);
    if (fields.Genre)
        egenre->setText(*fields.Genre);
    if (fields.Url)
        eurl->setText(*fields.Url);
}

void RadioPane::OnTitleChanged(const QString &title) {
    m_title = title;
    m_context.state.CurrentStationTitle = title;
    Lstatus->setText(title);
    lab_state->setText(Lstatus->text());
    if (m_context.state.StationPlaying && !m_player.Connecting())
        ShowPlayingStation();
}

void RadioPane::ShowPlayingStation() {
    // The name the station gives itself, else the list's, else its address.
    QString name = ename->text().trimmed();
    const QStringList row = RowOf(m_clickedIndex);
    if (name.isEmpty() && row.value(kStreamColumn) == url->text())
        name = row.value(kTitleColumn).trimmed();
    if (name.isEmpty())
        name = url->text().trimmed();
    m_context.nowPlaying.Show(PlaySource::Station, name, m_title, -1, QString(), url->text().trimmed());
    m_context.nowPlaying.SetPaused(PlaySource::Station, m_context.state.StationPaused);
}

void RadioPane::OnConnected() {
    // The auditioned row that connected takes the station's name, genre and home address as
    // the server sent them; its address when it sent no name. Another audition's row goes.
    QTreeWidgetItem *item = nullptr;
    for (int i = 0; i < LV->topLevelItemCount() && !item; ++i) {
        QTreeWidgetItem *row = LV->topLevelItem(i);
        if (row->data(kTitleColumn, kAuditionRole).toBool() && row->text(kStreamColumn) == url->text())
            item = row;
    }
    DropPendingAuditions(item ? LV->indexOfTopLevelItem(item) : -1);
    if (item) {
        const QString name = ename->text().trimmed();
        item->setText(kTitleColumn, name.isEmpty() ? item->text(kStreamColumn) : name);
        item->setText(kGenreColumn, egenre->text().trimmed());
        item->setText(kHomeColumn, eurl->text().trimmed());
        item->setData(kTitleColumn, kAuditionRole, QVariant());
    }
    RedrawList();
    panel_state->hide();
    // The "connecting..." text goes; the song title read while connecting stays.
    Lstatus->setText(m_title);
    act_StationInfo->setEnabled(true);
    ShowPlayingStation();
}

void RadioPane::OnStreamEnded(StreamPlayer::EndReason reason) {
    StopStation();
    const int silentMs = int(BASS_GetConfig(BASS_CONFIG_NET_READTIMEOUT));
    const QString why = reason == StreamPlayer::EndReason::Stalled
                            ? kServerSilent.arg(QString::number(silentMs / 1000.0, 'g', 3))
                            : kServerClosed;
    Lstatus->setText(why);
    lab_state->setText(why);
    panel_state->show();
    panel_state->raise();
}

void RadioPane::OnConnectFailed(bool networkReachable, int error) {
    // An auditioned address that does not play leaves no blank row behind.
    DropPendingAuditions(-1);
    if (!networkReachable)
        Reminder::Notice(Owner(), kNetworkDown);
    m_title.clear();
    m_context.state.CurrentStationTitle.clear();
    m_context.nowPlaying.Clear(PlaySource::Station);
    // A refused certificate is not a wrong address: the user is told which it was.
    const QString status = error == BASS_ERROR_CERTIFICATE ? kNotFound + '.' + kCertificateRefused : kNotFound;
    Lstatus->setText(status);
    lab_state->setText(status);
    if (m_context.commands.SetTimeDisplay)
        m_context.commands.SetTimeDisplay(kZeroTime);
    panel_state->hide();
    RedrawList();
}

