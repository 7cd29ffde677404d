/*
 * Builds the tree, the track list and their menus, and connects them with the player and the
 * shared commands. A click on a tree node goes to ShowNodeList, which picks a record file and a
 * test and has LoadList refill the list; each row carries its path and stored key, from which a
 * record can be rebuilt. The playing track is known only by its row number and the name of the
 * node whose list is the queue, so code that selects or reorders rows must keep those two in mind.
 * Start must follow construction before the tree can be relied on to match the library.
 */
#include "library/LibraryPane.h"

#include "core/DataFolder.h"
#include "core/TextTreeModel.h"
#include "core/TunviraError.h"
#include "dialogs/Tfm_dir.h"
#include "dialogs/Tfm_id3.h"
#include "engines/suite/AudioInformation2.h"
#include "library/LibraryQueries.h"
#include "library/LibraryTree.h"
#include "library/TrackFile.h"
#include "library/TrackPlayer.h"

#include <QFileInfo>

#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QTreeWidget>

using LibraryTree::NodeKind;
using LibraryQueries::kNowPlaying;

namespace {

const QColor kSkyBlue(166, 202, 240);
const QColor kRowText(0x1a, 0x1a, 0x1a); // 11:1 on sky blue, 17:1 on white

// While a library track is loaded, its row is painted sky blue and every other white. The
// list outlives the pane while the surface is torn down (the surface owns both), so the
// delegate asks the pane only while it exists.
class HighlightDelegate : public QStyledItemDelegate {
public:
    // The state is kept by reference, so it must outlive the list.
    HighlightDelegate(const LibraryPane &pane, const AppState &state, QObject *parent)
        : QStyledItemDelegate(parent), m_pane(&pane), m_state(state) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        // The base class fills the option from the model, so it has to run first or it would
        // overwrite the colours set below.
        QStyledItemDelegate::initStyleOption(option, index);
        if (m_pane && m_state.PlayerActive) {
            // Before a track was chosen the index is -1, which matches no row, so the rows are all
            // white.
            option->backgroundBrush = index.row() == m_pane->CurrentTrackIndex() ? kSkyBlue : QColor(Qt::white);
            // The dark skin's near-white text would vanish on these light rows.
            option->palette.setColor(QPalette::Text, kRowText);
        }
    }

private:
    QPointer<const LibraryPane> m_pane;
    const AppState &m_state;
};

} // namespace

// The widgets belong to the surface, while the tree model, player and tag reader belong to the
// pane. The model is filled before the view gets it, and the menus exist before the handlers that
// pop them up are connected.
LibraryPane::LibraryPane(QWidget *surface, AppContext &context)
    : QObject(surface), m_surface(surface), m_context(context), m_tree(std::make_unique<TextTreeModel>()),
      m_player(std::make_unique<TrackPlayer>()), m_info(std::make_unique<AudioInformation2>()) {
    m_tree->BuildLibraryTree();

    tv2 = new QTreeView(surface);
    tv2->setObjectName(QStringLiteral("tv2"));
    tv2->setAccessibleName(QStringLiteral("Library groups"));
    tv2->setGeometry(117, 87, 103, 281);
    // setModel does not take ownership; m_tree keeps it.
    tv2->setModel(m_tree.get());
    tv2->setHeaderHidden(true);
    tv2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tv2->setDragEnabled(true);
    tv2->setContextMenuPolicy(Qt::CustomContextMenu);

    lv2 = new QTreeWidget(surface);
    lv2->setObjectName(QStringLiteral("lv2"));
    lv2->setAccessibleName(QStringLiteral("Tracks"));
    lv2->setGeometry(219, 87, 360, 280);
    lv2->setColumnCount(5);
    lv2->setHeaderLabels({QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Album"),
                          QStringLiteral("Genre"), QString()});
    // Four widths for five columns: the fifth holds the path and is hidden, but its text can still
    // be read.
    const int widths[] = {160, 63, 63, 57};
    for (int c = 0; c < 4; ++c)
        lv2->setColumnWidth(c, widths[c]);
    lv2->hideColumn(kPathColumn);
    lv2->setRootIsDecorated(false);
    lv2->setUniformRowHeights(true);
    lv2->setAllColumnsShowFocus(true);
    lv2->setSelectionMode(QAbstractItemView::SingleSelection);
    lv2->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows are addressed by number, both for the playing track and for moving up and down, so the
    // view must not reorder them by itself.
    lv2->setSortingEnabled(false);
    lv2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv2->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list does not take ownership of its delegate, so the delegate gets the list as parent to
    // be deleted with it.
    lv2->setItemDelegate(new HighlightDelegate(*this, context.state, lv2));

    BuildMenus();

    connect(tv2, &QTreeView::clicked, this, [this](const QModelIndex &node) { ShowNodeList(node); });
    connect(tv2, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex node = tv2->indexAt(at);
        // A right-click on empty space keeps the node selected before, and the menu then applies
        // to that one.
        if (node.isValid()) {
            tv2->setCurrentIndex(node);
            ShowNodeList(node);
        }
        const QModelIndex selected = SelectedNode();
        // "Del" needs a node that has a parent and an absolute index of at least 30, so top-level
        // nodes can't be deleted from this menu.
        m_delNode->setEnabled(selected.parent().isValid() && m_tree->AbsoluteIndexOf(selected) >= 30);
        P_tv2->popup(tv2->viewport()->mapToGlobal(at));
    });
    connect(lv2, &QTreeWidget::itemClicked, this, [this] { lv2Click(); });
    connect(lv2, &QTreeWidget::itemDoubleClicked, this, [this] { lv2DblClick(); });
    connect(lv2, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        lv2RightPress();
        P_lv2->popup(lv2->viewport()->mapToGlobal(at));
    });

    connect(m_player.get(), &TrackPlayer::TimeChanged, this, [this](const QString &text) {
        // In the CD view this player leaves the time display and the bar alone.
        if (m_context.state.CurrentView != View::Cd)
            SetTime(text);
    });
    connect(m_player.get(), &TrackPlayer::BarChanged, this, [this](int position) {
        // While the user drags the bar, a position report would pull it away from the mouse.
        if (m_context.state.CurrentView != View::Cd && !m_context.state.SeekDragging)
            SetBar(position);
    });
    connect(m_player.get(), &TrackPlayer::TrackEnded, this, &LibraryPane::TrackEnded);

    SharedCommands &c = context.commands;
    // A command that is already set is kept, so whoever fills SharedCommands first wins. The
    // lambdas hold this pane and must not be called after it is gone.
    if (!c.StopPlayback)
        c.StopPlayback = [this] { StopPlayback(); };
    if (!c.ScanFolder)
        c.ScanFolder = [this] { ScanFolder(); };
    if (!c.AddCommandLineFile)
        c.AddCommandLineFile = [this](const QString &path) { AddCommandLineFile(path); };
    // TagEditor is called when the command runs, so the dialog is not built before someone asks
    // for it.
    if (!c.OpenTagEditor)
        c.OpenTagEditor = [this](const QString &path) { TagEditor().ShowFor(path); };
    // The path is reported only while a player is active, even if m_currentFile still holds one.
    if (!c.PlayingFilePath)
        c.PlayingFilePath = [this] { return m_context.state.PlayerActive ? m_currentFile : QString(); };
    if (!c.SearchLibrary)
        c.SearchLibrary = [this](int mode, const QString &text) { SearchLibrary(mode, text); };
    if (!c.SelectLibraryNode)
        c.SelectLibraryNode = [this](const QString &text) {
            const QModelIndex node = m_tree->FindNodeByText(text);
            // A text no node carries changes neither the selection nor the list.
            if (node.isValid()) {
                tv2->setCurrentIndex(node);
                ShowNodeList(node);
            }
        };
}

// Defined here because the header only forward declares the classes behind the unique_ptr members,
// and deleting them needs the full types.
LibraryPane::~LibraryPane() = default;

void LibraryPane::BuildMenus() {
    P_lv2 = new QMenu(m_surface);
    P_lv2->setObjectName(QStringLiteral("P_lv2"));
    P_lv2->addAction(QStringLiteral("Play/Pause"), this, [this] { PlayPause(); });
    P_lv2->addAction(QStringLiteral("Stop"), this, [this] { StopPlayback(); });
    P_lv2->addSeparator();
    // The converter owns these commands; it finds the selected track itself.
    QMenu *converter = P_lv2->addMenu(QStringLiteral("Converter "));
    converter->setObjectName(QStringLiteral("Converter"));
    for (const char *to : {"To MP3", "To WAV", "To WMA", "To OGG"})
        converter->addAction(QString::fromLatin1(to));
    P_lv2->addSeparator();
    P_lv2->addAction(QStringLiteral("Add file"), this, [this] { AddFiles(); });
    P_lv2->addAction(QStringLiteral("Add Facvorite"), this, [this] { AddFavorite(); });
    P_lv2->addSeparator();
    P_lv2->addAction(QStringLiteral("Del File"), this, [this] { DeleteSelected(); });
    P_lv2->addAction(QStringLiteral("Clear all"), this, [this] { ClearAll(); });
    P_lv2->addSeparator();
    P_lv2->addAction(QStringLiteral("ID3 Info"), this, [this] { OpenTagEditor(); });

    P_tv2 = new QMenu(m_surface);
    // Kept in a member so that the tree's context menu handler can enable or disable it before
    // each popup.
    m_delNode = P_tv2->addAction(QStringLiteral("Del"), this, [this] { DeleteNode(); });
}

void LibraryPane::Start() {
    // Repair comes first because the code below reaches the artist and album groups by fixed row
    // numbers.
    LibraryTree::Repair(*m_tree);
    // The tree file may lag behind the library (a crash after adding, a damaged file put
    // aside): every artist and album of a record gets its node back.
    const QString music = DataFile(QStringLiteral("music.dat"));
    if (m_context.state.DataFolder.isEmpty() || !QFileInfo::exists(music))
        return;
    // Counts the children of both groups. With 40 artists and 60 albums the sum is 100; if the
    // scan adds one album it becomes 101 and the tree is saved, while an unchanged sum spares the
    // write.
    const auto nodes = [this] {
        return m_tree->rowCount(m_tree->index(LibraryTree::kMyArtistRow, 0)) +
               m_tree->rowCount(m_tree->index(LibraryTree::kMyAlbumRow, 0));
    };
    const int before = nodes();
    try {
        LibraryTree::AddArtistAndAlbumNodes(*m_tree, TrackFile::ScanTrackFile(music));
    } catch (const TunviraError &) {
        return; // an unreadable library is reported where it is read for the lists
    }
    if (nodes() != before)
        SaveTree();
}

TextTreeModel &LibraryPane::LibraryTree() { return *m_tree; }
TrackPlayer &LibraryPane::Player() { return *m_player; }

Tfm_id3 &LibraryPane::TagEditor() {
    // Built on first use and then reused, so the callback is set just once.
    if (!m_tagEditor) {
        m_tagEditor = std::make_unique<Tfm_id3>(m_context);
        m_tagEditor->OnLibraryApply = [this](const QString &title, const QString &artist, const QString &album,
                                             const QString &genre, const QString &path) {
            // TrackRecord starts with the genre, unlike the parameters of this callback, so the
            // order here must not be "corrected" to theirs.
            ApplyTagEditor(TrackRecord{genre, title, artist, album, path});
        };
    }
    return *m_tagEditor;
}

Tfm_dir &LibraryPane::FolderBrowser() {
    // Built on first use, with the main window as parent so that the dialog belongs to it.
    if (!m_folderBrowser)
        m_folderBrowser = std::make_unique<Tfm_dir>(m_context, m_surface ? m_surface->window() : nullptr);
    return *m_folderBrowser;
}

// Plain joining works because the folder ends with '/'. An empty folder would give a name relative
// to the working directory, which is why Start and SaveTree test for it first.
QString LibraryPane::DataFile(const QString &name) const { return m_context.state.DataFolder + name; }

QModelIndex LibraryPane::SelectedNode() const { return tv2->currentIndex(); }

void LibraryPane::SaveTree() {
    // The tree is in memory and rebuilt from the library at the next start; a save that fails
    // (a full disk) is said once and the command goes on.
    if (m_context.state.DataFolder.isEmpty())
        return;
    const QString failure = m_tree->SaveFileTellingOnce(DataFile(QStringLiteral("tt.txt")));
    if (!failure.isEmpty())
        Notice(failure);
}

bool LibraryPane::Ask(const QString &text) {
    if (AskForTest)
        return AskForTest(text);
    // Anything other than Ok, such as Cancel or closing the box, counts as no.
    return QMessageBox(QMessageBox::Question, QStringLiteral("friendly reminds"), text,
                       QMessageBox::Ok | QMessageBox::Cancel, m_surface)
               .exec() == QMessageBox::Ok;
}

void LibraryPane::Notice(const QString &text) {
    if (NoticeForTest) {
        NoticeForTest(text);
        return;
    }
    QMessageBox(QMessageBox::Information, QStringLiteral("friendly reminds"), text, QMessageBox::Ok, m_surface).exec();
}
// --- list rows ----------------------------------------------------------------------------

QTreeWidgetItem *LibraryPane::NewRow(const TrackRecord &r) {
    // The strings follow the column order, with the path at kPathColumn (4). The row has no parent
    // yet, so the caller must put it in the list or delete it.
    auto *item = new QTreeWidgetItem({r.Title, r.Artist, r.Album, r.Genre, r.Path});
    item->setData(kPathColumn, kKeyRole, r.Key());
    return item;
}

QByteArray LibraryPane::KeyOfRow(const QTreeWidgetItem *item) { return item->data(kPathColumn, kKeyRole).toByteArray(); }

QTreeWidgetItem *LibraryPane::AddRow(const TrackRecord &r) {
    QTreeWidgetItem *item = NewRow(r);
    lv2->addTopLevelItem(item);
    return item;
}

TrackRecord LibraryPane::RecordOfRow(const QTreeWidgetItem *item) {
    // The columns are put back in the field order of TrackRecord: the genre from column 3 first,
    // then title, artist, album and path.
    TrackRecord r{item->text(3), item->text(0), item->text(1), item->text(2), item->text(kPathColumn)};
    // The bytes come from the row's key, since a path decoded to text need not turn back into the
    // same bytes.
    r.StoredPath = KeyOfRow(item);
    return r.Stored();
}
QList<TrackRecord> LibraryPane::ListRecords() const {
    QList<TrackRecord> records;
    for (int i = 0; i < lv2->topLevelItemCount(); ++i)
        records << RecordOfRow(lv2->topLevelItem(i));
    return records;
}

void LibraryPane::LoadList(const QString &file, const std::function<bool(const TrackRecord &)> &test) {
    // clear deletes the old rows, so item pointers taken before this call are dead. It comes
    // before the file is read, so a load that throws leaves the list empty.
    lv2->clear();
    QList<QTreeWidgetItem *> items;
    for (const TrackRecord &r : LibraryQueries::Load(file, test))
        items.append(NewRow(r));
    // The rows are added in one call, which costs the view one insertion instead of one per track.
    lv2->addTopLevelItems(items);
}

int LibraryPane::SelectedRow() const {
    const QList<QTreeWidgetItem *> selected = lv2->selectedItems();
    // The list allows a single selection, so the first item is the only one; -1 means none.
    return selected.isEmpty() ? -1 : lv2->indexOfTopLevelItem(selected.first());
}

void LibraryPane::SelectRow(int index) {
    // topLevelItem gives null for a number outside the list, so -1 or a row past the end does
    // nothing.
    QTreeWidgetItem *item = lv2->topLevelItem(index);
    if (!item)
        return;
    lv2->setCurrentItem(item);
    item->setSelected(true);
    lv2->scrollToItem(item);
}

void LibraryPane::SwapRows(int a, int b) {
    QTreeWidgetItem *x = lv2->topLevelItem(a);
    QTreeWidgetItem *y = lv2->topLevelItem(b);
    if (!x || !y)
        return;
    lv2->setUpdatesEnabled(false);
    for (int c = 0; c < lv2->columnCount(); ++c) {
        const QString t = x->text(c);
        x->setText(c, y->text(c));
        y->setText(c, t);
    }
    lv2->setUpdatesEnabled(true);
    // The selection follows the moved entry, so repeating the command carries it on: from row 4 to
    // 3, then to 2.
    SelectRow(b);
    lv2->setFocus();
}

void LibraryPane::MoveItemUp() {
    const int row = SelectedRow();
    // Rules out both the first row (0) and no selection (-1).
    if (row > 0)
        SwapRows(row, row - 1);
}

void LibraryPane::MoveItemDown() {
    const int row = SelectedRow();
    // The test for row >= 0 is needed because with no selection -1 + 1 = 0 would pass the second
    // one. In a list of five, row 4 stays put, as 5 < 5 is false.
    if (row >= 0 && row + 1 < lv2->topLevelItemCount())
        SwapRows(row, row + 1);
}

// --- tree click ---------------------------------------------------------------------------

void LibraryPane::ShowNodeList(const QModelIndex &node) {
    if (!node.isValid())
        return;
    AppState &s = m_context.state;
    // Set before the list is loaded, because the query and the comparison with m_queueNodeName
    // below both use it.
    s.CurrentNodeName = m_tree->Text(node);
    const NodeKind kind = LibraryTree::KindOf(*m_tree, node);
    switch (kind) {
    case NodeKind::NowPlaying:
        // When the queue is the list of added files, it is read from "tp.dat". Otherwise the queue
        // is some other node's list, and while a track is loaded the tree goes back to that node.
        // With neither, the list stays as it was.
        if (m_nowPlayingIsQueue) {
            LoadList(DataFile(QStringLiteral("tp.dat")), {});
            if (m_currentTrackIndex >= 0 && m_currentTrackIndex < lv2->topLevelItemCount())
                SelectRow(m_currentTrackIndex);
        } else if (s.PlayerActive) {
            s.CurrentNodeName = m_queueNodeName;
            tv2->setCurrentIndex(m_tree->FindNodeByText(m_queueNodeName));
        }
        return;
    default: {
        const std::optional<LibraryQueries::NodeList> list = LibraryQueries::ForNode(kind, s.CurrentNodeName);
        if (!list)
            return; // "My Artist", "My Album" leave the list as it was
        // The favorites file is created if missing, so opening this node before a favorite was
        // added finds a file to read.
        if (kind == NodeKind::Favorites)
            DataFolder::EnsureFile(s.DataFolder, list->File);
        LoadList(DataFile(list->File), list->Test);
        if (kind == NodeKind::Album || kind == NodeKind::Artist || kind == NodeKind::Letter)
            SaveTree();
    }
    }
    // m_currentTrackIndex is a row of the queue's list only. Without the name check, row 7 of the
    // queue would select an unrelated row 7 in another node's list.
    if (m_currentTrackIndex >= 0 && m_currentTrackIndex < lv2->topLevelItemCount() &&
        s.CurrentNodeName == m_queueNodeName)
        SelectRow(m_currentTrackIndex);
}

void LibraryPane::SearchLibrary(int mode, const QString &text) {
    // Only the rows change; CurrentNodeName and the selected node stay as they were before the
    // search.
    LoadList(DataFile(QStringLiteral("music.dat")), LibraryQueries::SearchTest(mode, text));
}

// --- list events --------------------------------------------------------------------------

void LibraryPane::lv2Click() {
    if (lv2->topLevelItemCount() == 0)
        return;
    AppState &s = m_context.state;
    const int row = SelectedRow();
    // A selected row is remembered and the method ends; the choices below serve only a list
    // without a selection.
    if (row >= 0) {
        m_clickedRow = row;
        SelectRow(row);
        return;
    }
    if (s.CurrentNodeName == kNowPlaying)
        SelectRow(0);
    // Runs after the choice of row 0 and overrides it: with track 3 current in a list of ten the
    // selection ends on 3, and with -1 it stays on 0.
    if (m_currentTrackIndex >= 0 && m_currentTrackIndex < lv2->topLevelItemCount())
        SelectRow(m_currentTrackIndex);
}

void LibraryPane::lv2RightPress() {
    if (lv2->topLevelItemCount() == 0)
        return;
    AppState &s = m_context.state;
    // Unlike lv2Click, a row already selected is left alone. Otherwise the playing row is
    // preferred, then row 0 under "Now Playing".
    if (SelectedRow() < 0) {
        if (s.CurrentNodeName == kNowPlaying)
            SelectRow(0);
        if (m_currentTrackIndex >= 0 && m_currentTrackIndex < lv2->topLevelItemCount())
            SelectRow(m_currentTrackIndex);
        else if (SelectedRow() < 0)
            return;
    }
    m_clickedRow = SelectedRow();
}

void LibraryPane::lv2DblClick() {
    if (SelectedRow() < 0)
        return;
    // A loaded track is stopped first so that the Play/Pause toggle is not applied to it.
    if (m_context.state.PlayerActive)
        StopPlayback();
    PlayPause();
}

void LibraryPane::OpenTagEditor() {
    const int row = SelectedRow();
    // The row is checked before it is used, since topLevelItem(-1) would give null.
    if (lv2->topLevelItemCount() == 0 || row < 0)
        return;
    TagEditor().ShowFor(lv2->topLevelItem(row)->text(kPathColumn));
}
