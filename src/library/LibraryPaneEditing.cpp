/*
 * Carries out the pane's commands that add favorites, delete tracks or nodes, empty the list and
 * apply tag edits. A delete from the library takes the keys from the rows, removes the records
 * through LibraryEditing, prunes the nodes left without a record, and only then drops the rows and
 * saves the tree. Keys and records both come from the rows, so the rows must outlive the file
 * step. DeleteSelected and DeleteNode hold back a TunviraError until list and tree are updated,
 * while ClearAll lets it out at once.
 */
#include "library/LibraryPane.h"

#include "core/TextTreeModel.h"
#include "core/TunviraError.h"
#include "library/LibraryEditing.h"
#include "library/LibraryImport.h"
#include "library/LibraryTree.h"
#include "library/TrackBuilder.h"
#include "library/TrackFile.h"

#include <QPersistentModelIndex>
#include <QTreeView>
#include <QTreeWidget>
#include <optional>

// The library editing commands: the records change through LibraryEditing, the pane keeps
// its list and tree in step.

using LibraryTree::NodeKind;

void LibraryPane::AddFavorite() {
    if (lv2->topLevelItemCount() == 0)
        return;
    // The clicked row counts only while it lies inside the list, which may have shrunk since the
    // click. Otherwise the selected row is taken, or row 0 when SelectedRow is negative.
    const int row = m_clickedRow >= 0 && m_clickedRow < lv2->topLevelItemCount() ? m_clickedRow
                                                                                : std::max(0, SelectedRow());
    LibraryEditing::AddFavorite(m_context.state.DataFolder, RecordOfRow(lv2->topLevelItem(row)), [this] {
        return Ask(QStringLiteral("The selected file(s) is/are already in the lists. Continue add or not? "));
    });
}

// Touches the record file alone: the rows stay in lv2 and the caller deletes them afterwards.
void LibraryPane::RemoveFromFile(const QString &file, const QList<QTreeWidgetItem *> &items) {
    QList<QByteArray> keys;
    for (const QTreeWidgetItem *item : items)
        keys << KeyOfRow(item);
    LibraryEditing::RemoveTracks(m_context.state.DataFolder, file, keys);
}

void LibraryPane::DeleteSelected() {
    const QString music = QStringLiteral("music.dat");
    const QString &data = m_context.state.DataFolder;
    const NodeKind kind = LibraryTree::KindOf(*m_tree, SelectedNode());
    std::optional<TunviraError> failure;
    const bool empty = lv2->topLevelItemCount() == 0;
    // Besides skipping needless work, this return guarantees that `item` is not null in the two
    // branches for these nodes.
    if (empty && (kind == NodeKind::AllTitle || kind == NodeKind::Favorites))
        return;
    if (!empty && SelectedRow() < 0)
        SelectRow(0);
    QTreeWidgetItem *item = empty ? nullptr : lv2->topLevelItem(SelectedRow());
    try {
        if (kind == NodeKind::AllTitle) {
            RemoveFromFile(music, {item});
            // Pruning follows the removal, because a record still in the file would keep its
            // artist and album nodes in use.
            LibraryEditing::PruneOrphans(data, *m_tree, {RecordOfRow(item)});
        } else if (kind == NodeKind::Favorites) {
            RemoveFromFile(QStringLiteral("fav.dat"), {item});
        } else if (kind == NodeKind::Artist || kind == NodeKind::Album) {
            // The track the user selected goes; the node goes with its last track.
            if (empty) {
                m_tree->RemoveNode(SelectedNode());
                SaveTree();
                return;
            }
            // Counted while the row is still in the list; it is deleted only at the end, so 1 here
            // means the list is about to become empty.
            const bool last = lv2->topLevelItemCount() == 1;
            RemoveFromFile(music, {item});
            // The node goes before the pruning: pruning could remove the same node, the selection
            // would move on, and SelectedNode would then name a different one.
            if (last)
                m_tree->RemoveNode(SelectedNode());
            LibraryEditing::PruneOrphans(data, *m_tree, {RecordOfRow(item)});
        }
    } catch (const TunviraError &e) {
        failure = e;
    }
    // Under "Now Playing" or a letter no branch above ran, so only the row goes and no record file
    // changes. With an empty list `item` is null, which delete accepts.
    delete item;
    SaveTree();
    if (failure)
        throw *failure;
}

void LibraryPane::DeleteNode() {
    // A persistent index, since the pruning below may remove this very node; the index then turns
    // invalid and the second removal is skipped.
    const QPersistentModelIndex node = SelectedNode();
    const NodeKind kind = LibraryTree::KindOf(*m_tree, node);
    if (kind != NodeKind::Artist && kind != NodeKind::Album)
        return;
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < lv2->topLevelItemCount(); ++i)
        items << lv2->topLevelItem(i);
    std::optional<TunviraError> failure;
    try {
        if (!items.isEmpty()) {
            RemoveFromFile(QStringLiteral("music.dat"), items);
            // ListRecords needs the rows, so this has to come before lv2->clear().
            LibraryEditing::PruneOrphans(m_context.state.DataFolder, *m_tree, ListRecords());
        }
    } catch (const TunviraError &e) {
        failure = e;
    }
    if (node.isValid())
        m_tree->RemoveNode(node);
    lv2->clear();
    SaveTree();
    if (failure)
        throw *failure;
}

// Works on the rows now listed, not on the whole of music.dat. If the file step throws, the rows
// are still there and the tree is not saved.
void LibraryPane::ClearAll() {
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < lv2->topLevelItemCount(); ++i)
        items << lv2->topLevelItem(i);
    if (!items.isEmpty()) {
        RemoveFromFile(QStringLiteral("music.dat"), items);
        LibraryEditing::PruneOrphans(m_context.state.DataFolder, *m_tree, ListRecords());
    }
    lv2->clear();
    SaveTree();
}

void LibraryPane::ApplyTagEditor(const TrackRecord &edited) {
    // The editor is modeless: the selection may have moved on since it opened, so the edited
    // track is found by its path, never taken from the selection. Its record and row keep
    // their places: an Apply that changed nothing must change nothing the user sees.
    const QByteArray key = edited.Key();
    const TrackRecord record = TrackBuilder::WithFallbacks(edited);
    // The record file is changed before the row, so an exception from here leaves the list showing
    // the old values.
    LibraryEditing::ReplaceTrack(m_context.state.DataFolder, *m_tree, key, record);
    SaveTree();
    QTreeWidgetItem *row = nullptr;
    for (int i = 0; i < lv2->topLevelItemCount() && !row; ++i)
        if (KeyOfRow(lv2->topLevelItem(i)) == key)
            row = lv2->topLevelItem(i);
    if (row) {
        const QStringList texts = {record.Title, record.Artist, record.Album, record.Genre, record.Path};
        for (int c = 0; c < texts.size(); ++c)
            row->setText(c, texts[c]);
        // The row's key is renewed with its texts, because later deletes and look-ups go by the
        // key and not by the visible path.
        row->setData(kPathColumn, kKeyRole, record.Key());
    } else {
        row = AddRow(record);
    }
    lv2->clearSelection();
    lv2->setCurrentItem(row);
    row->setSelected(true);
}
