/*
 * Carries out the commands that change stored stations: adding one from the entry panel, moving a
 * row, and editing favourites and history. Stations are taken from the panel's fields or from a
 * list row and handed to StationFile or FavoritesStore. Where the tree or list shows the changed
 * data, it is updated after the store, or through tvClick, which reads the current node's list
 * again.
 */
#include "radio/RadioPane.h"

#include "core/AppContext.h"
#include "core/TextTreeModel.h"
#include "radio/FavoritesStore.h"
#include "radio/Reminder.h"
#include "radio/StationFile.h"
#include "radio/StationQueries.h"

#include <QAction>
#include <QLineEdit>

// The station editing commands: adding a station, favourites and history. The files change
// through StationFile and FavoritesStore; the pane keeps its list and tree in step.

namespace {

const QString kAlreadyListed =
    QStringLiteral("The selected file(s) is/are already in the lists. Continue add or not? ");
const QString kAddressTooLong =
    QStringLiteral("This stream address is longer than the %1 bytes a station entry can hold, so it cannot be "
                   "saved. It can still be played with Audition.")
        .arg(StationRecord::kStreamUrlCapacity);

} // namespace

void RadioPane::AddRadio() {
    const StationRecord record{eurl->text(), url->text(), egenre->text(), ename->text()};
    // An address alone is not enough: at least one of name, genre and home address must be filled
    // in, or nothing happens.
    if (ename->text().isEmpty() && egenre->text().isEmpty() && eurl->text().isEmpty())
        return;
    // Checked before the file is opened, so an address that does not fit is refused and not cut.
    if (!StationQueries::FitsStationRecord(record.StreamUrl)) {
        Reminder::Notice(Owner(), kAddressTooLong);
        return;
    }
    StationFile radio(DataFile(StationQueries::kRadioFile));
    if (!radio.Exists())
        return;
    // The user is told what happened either way; the list is not where they are looking.
    if (radio.Find(kDirectoryKey, StationFile::FieldOf(record, kDirectoryKey)) >= 0) {
        Reminder::Notice(Owner(), QStringLiteral("This address is already among the radio stations."));
        return;
    }
    radio.Append(record);
    // Both texts go in with one arg call, so a "%2" inside a station's name is not taken for a
    // placeholder.
    Reminder::Notice(Owner(), QStringLiteral("\"%1\" was added to the radio stations under \"%2\".")
                                  .arg(record.Name.isEmpty() ? record.StreamUrl : record.Name,
                                       record.Genre.isEmpty() ? QStringLiteral("Other") : record.Genre));
}

// The texts trade places while the items stay. At the ends nothing happens: row 0 with delta -1
// gives -1. The selection then follows the moved station, so repeated calls carry it further.
void RadioPane::MoveSelectedRow(int delta) {
    const int row = SelectedRow();
    const int other = row + delta;
    if (row < 0 || other < 0 || other >= LV->topLevelItemCount())
        return;
    LV->setUpdatesEnabled(false);
    QTreeWidgetItem *a = LV->topLevelItem(row);
    QTreeWidgetItem *b = LV->topLevelItem(other);
    for (int c = 0; c < kColumnCount; ++c) {
        const QString t = a->text(c);
        a->setText(c, b->text(c));
        b->setText(c, t);
    }
    LV->setUpdatesEnabled(true);
    LV->clearSelection();
    SelectRow(other);
    LV->setFocus();
}

// ---- Favourites and history --------------------------------------------------------------

void RadioPane::EnterHistory() {
    const StationRecord record{eurl->text().trimmed(), url->text().trimmed(), egenre->text().trimmed(),
                               ename->text().trimmed()};
    const std::optional<QString> storedName = FavoritesStore(m_context.state.DataFolder).EnterHistory(record);
    // Without a stored name the tree gets no new child, which keeps it in step with the history.
    if (!storedName)
        return;
    const QModelIndex node = m_tree->FindNodeByText(QStringLiteral("History"));
    if (node.isValid())
        m_tree->AddChild(node, *storedName);
}

void RadioPane::AddToFavorites() {
    if (LV->topLevelItemCount() == 0)
        return;
    int row = SelectedRow();
    // With nothing selected the first row is meant, as in DelFromFavorites.
    if (row < 0)
        row = 0;
    const StationRecord record = StationRecord::FromRow(RowOf(row));
    const FavoritesStore::AddResult result = FavoritesStore(m_context.state.DataFolder)
                                                 .AddFavorite(record, [this] { return Reminder::Ask(Owner(), kAlreadyListed); });
    if (result == FavoritesStore::AddResult::AddressTooLong)
        Reminder::Notice(Owner(), kAddressTooLong);
}

void RadioPane::DelFromFavorites() {
    if (LV->topLevelItemCount() == 0)
        return;
    if (SelectedRow() < 0)
        SelectRow(0);
    QStringList addresses;
    for (QTreeWidgetItem *item : LV->selectedItems())
        addresses << item->text(kStreamColumn);
    FavoritesStore(m_context.state.DataFolder).RemoveFavorites(addresses);
    // Clicking the node again reloads its list, so the removed stations disappear from view.
    tvClick();
}

void RadioPane::RemoveCommand() {
    // tvClick enables this entry just for nodes whose list allows removal, so its state tells
    // whether the rows shown are favourites.
    if (act_DelFromFavorites->isEnabled() && LV->topLevelItemCount() > 0)
        DelFromFavorites();
}

void RadioPane::ClearHistory() {
    if (m_context.state.CurrentView != View::Radio)
        return;
    const QModelIndex node = m_tree->FindNodeByText(QStringLiteral("History"));
    if (node.isValid())
        m_tree->RemoveChildren(node);
    FavoritesStore(m_context.state.DataFolder).ClearHistory();
    // The tree is saved after its children are gone, so loading this file later does not bring
    // them back.
    SaveTree(DataFile(QStringLiteral("treetext.txt")));
    tvClick();
}

