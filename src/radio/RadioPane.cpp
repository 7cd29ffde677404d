/*
 * Builds the controls of the radio view on a given surface and keeps the station list in step with
 * the tree node, search or panel that feeds it. A tree click goes through tvClick, which asks
 * StationQueries what the node stands for and then fills the list from a station file, shows the
 * playing station as one row or leaves the list alone. List mouse events arrive as signals after
 * the selection has moved, so the handlers read the row from the selection. The methods share
 * m_clickedIndex, a plain row number that can outlast the rows it was taken from, and the
 * application state, whose CurrentNodeName lets Reset return to the last node.
 */
#include "radio/RadioPane.h"

#include "core/AppContext.h"
#include "core/TextTreeModel.h"
#include "core/TunviraError.h"
#include "radio/StationFile.h"
#include "radio/StationQueries.h"
#include "radio/Tfm_set.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace {

const QColor kSkyBlue(166, 202, 240);
const QColor kRowText(0x1a, 0x1a, 0x1a); // 11:1 on sky blue, 17:1 on white

// The list outlives the pane while the surface is torn down (the surface owns both), so the
// delegate asks the pane only while it exists.
class StationRowDelegate : public QStyledItemDelegate {
public:
    StationRowDelegate(RadioPane &pane, QObject *parent)
        : QStyledItemDelegate(parent), m_pane(&pane) {}

protected:
    // The base class runs first because it fills the option from the model and would overwrite a
    // brush set earlier. An invalid colour leaves the row as the skin draws it.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QColor colour = m_pane ? m_pane->RowColour(index.row()) : QColor();
        if (colour.isValid()) {
            option->backgroundBrush = colour;
            // The dark skin's near-white text would vanish on these light rows.
            option->palette.setColor(QPalette::Text, kRowText);
        }
    }

private:
    QPointer<RadioPane> m_pane;
};


// The longest list that tvClick still refills for a node marked KeepsLongList: 344 rows are loaded
// again, 345 are left standing.
constexpr int kMaxRowsKept = 344;

} // namespace

void StationList::mousePressEvent(QMouseEvent *event) {
    QTreeWidget::mousePressEvent(event);
    emit MouseDown(event->button());
}

// Clicked follows any left release in the list, also one below the last row, so a receiver cannot
// take it as proof that a row was hit.
void StationList::mouseReleaseEvent(QMouseEvent *event) {
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit Clicked();
}

// Qt delivers a double click as press, release, double click, release, so Clicked is emitted both
// before and after DoubleClicked.
void StationList::mouseDoubleClickEvent(QMouseEvent *event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit DoubleClicked();
}

// The controls are created here once, hidden panels included, so the other methods use their
// pointers without null checks. Siblings stack in order of creation until one is raised.
RadioPane::RadioPane(QWidget *surface, AppContext &context)
    : QObject(surface), m_surface(surface), m_context(context),
      m_tree(std::make_unique<TextTreeModel>()), m_player(context.state) {
    m_tree->BuildStationTree();

    tv = new QTreeView(surface);
    tv->setObjectName(QStringLiteral("tv"));
    tv->setAccessibleName(QStringLiteral("Station groups"));
    tv->setGeometry(117, 87, 103, 281);
    tv->setHeaderHidden(true);
    tv->setModel(m_tree.get());
    tv->setSelectionMode(QAbstractItemView::SingleSelection);
    tv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Mouse events of a scrolling view go to its viewport, so the filter sits there and not on tv
    // itself.
    tv->viewport()->installEventFilter(this);
    // The clicked signal comes from the mouse alone: moving through the tree with the keys or by
    // setCurrentIndex does not load a list.
    connect(tv, &QTreeView::clicked, this, [this](const QModelIndex &) { tvClick(); });

    LV = new StationList(surface);
    LV->setObjectName(QStringLiteral("LV"));
    LV->setAccessibleName(QStringLiteral("Stations"));
    LV->setGeometry(219, 87, 360, 280);
    LV->setColumnCount(kColumnCount);
    LV->setHeaderLabels({QStringLiteral("Title"), QStringLiteral("Genre"),
                         QStringLiteral("Address"), QStringLiteral("Home")});
    LV->setColumnWidth(kTitleColumn, 246);
    LV->setColumnWidth(kGenreColumn, 97);
    // The two addresses are hidden but still stored in the row: RowOf rebuilds a station from all
    // the columns, and removing a favourite reads its stream address from here.
    LV->setColumnHidden(kStreamColumn, true);
    LV->setColumnHidden(kHomeColumn, true);
    LV->setRootIsDecorated(false);
    LV->setUniformRowHeights(true);
    LV->setAllColumnsShowFocus(true);
    LV->setSelectionBehavior(QAbstractItemView::SelectRows);
    LV->setSelectionMode(QAbstractItemView::SingleSelection);
    LV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A view does not own its delegate, so LV is also given as the parent that deletes it.
    LV->setItemDelegate(new StationRowDelegate(*this, LV));
    LV->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(LV, &StationList::MouseDown, this, &RadioPane::LVMouseDown);
    connect(LV, &StationList::Clicked, this, &RadioPane::LVClick);
    connect(LV, &StationList::DoubleClicked, this, &RadioPane::LVDblClick);
    // For a scrolling view the reported point is in viewport coordinates, so the viewport maps it;
    // mapping through LV would be off by the header's height. p_lv is created further down, but is
    // read when the menu is asked for.
    connect(LV, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { p_lv->popup(LV->viewport()->mapToGlobal(at)); });

    // The recordings list is filled by the recorder; it sits under LV and is revealed by
    // "Show/Conceal".
    LV_R = new QTreeWidget(surface);
    LV_R->setObjectName(QStringLiteral("LV_R"));
    LV_R->setAccessibleName(QStringLiteral("Recordings"));
    // Both lists end at the same line: 260 + 107 and LV's 87 + 280 are both 367. ShowConceal
    // relies on this when it shortens LV by this height.
    LV_R->setGeometry(219, 260, 360, 107);
    LV_R->setColumnCount(4);
    LV_R->setHeaderLabels({QStringLiteral("Title"), QStringLiteral("Genre"),
                           QStringLiteral("Time"), QStringLiteral("Path")});
    LV_R->setColumnWidth(0, 197);
    LV_R->setColumnWidth(1, 87);
    LV_R->setColumnWidth(2, 61);
    LV_R->setColumnHidden(3, true);
    LV_R->setRootIsDecorated(false);
    LV_R->setSelectionBehavior(QAbstractItemView::SelectRows);
    LV_R->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LV->raise(); // LV covers LV_R at start
    LV_R->setFocusPolicy(Qt::NoFocus);

    pan_search = new QFrame(surface);
    pan_search->setObjectName(QStringLiteral("pan_search"));
    pan_search->setGeometry(115, 61, 467, 25);
    cb_search = new QComboBox(pan_search);
    cb_search->setObjectName(QStringLiteral("cb_search"));
    // The order matters: Search takes index 1 as the title and anything else as the genre, and
    // hands the bare index to the library search.
    cb_search->addItems({QStringLiteral("Search By Genre"), QStringLiteral("Search By Title")});
    Search_genre = new QLineEdit(pan_search);
    Search_genre->setObjectName(QStringLiteral("Search_genre"));
    Search_genre->setAccessibleName(QStringLiteral("Search for"));
    // Laid out by their texts' widths so no caption is cut at any scale or font; the search
    // text takes what is left.
    auto *searchRow = new QHBoxLayout(pan_search);
    searchRow->setContentsMargins(2, 2, 2, 2);
    searchRow->setSpacing(4);
    searchRow->addWidget(cb_search);
    searchRow->addWidget(Search_genre, 1);
    // Each call appends to the row, so the order of the calls is the order of the buttons from
    // left to right.
    auto searchButton = [&](const QString &text, const char *name) {
        auto *b = new QPushButton(text, pan_search);
        b->setObjectName(QString::fromLatin1(name));
        searchRow->addWidget(b);
        return b;
    };
    btn_search = searchButton(QStringLiteral("Search"), "btn_search");
    btn_reset = searchButton(QStringLiteral("Reset"), "btn_reset");
    btn_return = searchButton(QStringLiteral("Return"), "btn_return");
    connect(btn_search, &QPushButton::clicked, this, &RadioPane::Search);
    connect(Search_genre, &QLineEdit::returnPressed, this, &RadioPane::Search);
    connect(btn_reset, &QPushButton::clicked, this, &RadioPane::Reset);
    connect(btn_return, &QPushButton::clicked, this, &RadioPane::Return);
    pan_search->hide();

    panel_radio = new QFrame(surface);
    panel_radio->setObjectName(QStringLiteral("panel_radio"));
    panel_radio->setGeometry(220, 105, 340, 262);
    panel_radio->setFrameShape(QFrame::StyledPanel);
    panel_radio->setAutoFillBackground(true);
    auto label = [&](const QString &text, int x, int y, int w) {
        auto *l = new QLabel(text, panel_radio);
        l->setGeometry(x, y, w, 20);
        return l;
    };
    auto edit = [&](const char *name, int y) {
        auto *e = new QLineEdit(panel_radio);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(80, y, 250, 21);
        return e;
    };
    QLabel *urlCaption = label(QStringLiteral("Enter URL to open here:  "), 10, 10, 320);
    label(QStringLiteral("e.g. http://radio.example.com:8000/stream"), 10, 30, 320)
        ->setEnabled(false);
    url = edit("url", 55);
    urlCaption->setBuddy(url);
    // The helper leaves room for a caption on the left. This field has its caption above, so it
    // starts at 10 and is widened to keep the right edge at 330, as the others have with 80 + 250.
    url->setGeometry(10, 55, 320, 21);
    url->setPlaceholderText(QStringLiteral("http://radio.example.com:8000/stream"));
    connect(url, &QLineEdit::returnPressed, this, &RadioPane::Audition);
    ename = edit("ename", 90);
    label(QStringLiteral("Filename:"), 10, 90, 68)->setBuddy(ename);
    egenre = edit("egenre", 118);
    label(QStringLiteral("Genre:"), 10, 118, 68)->setBuddy(egenre);
    eurl = edit("eurl", 146);
    label(QStringLiteral("Home URL: "), 10, 146, 68)->setBuddy(eurl);
    eurl->setPlaceholderText(QStringLiteral("http://www.example.com"));
    // Three lines, so that the longest status text (a refused certificate) is never cut.
    Lstatus = label(QString(), 10, 176, 320);
    Lstatus->setObjectName(QStringLiteral("Lstatus"));
    Lstatus->setWordWrap(true);
    Lstatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The helper makes labels 20 high; 50 from 176 ends at 226, just above the buttons at 230.
    Lstatus->resize(320, 50);
    auto panelButton = [&](const QString &text, const char *name, int x) {
        auto *b = new QPushButton(text, panel_radio);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, 230, 90, 25);
        return b;
    };
    btn_audition = panelButton(QStringLiteral("Audition"), "btn_audition", 20);
    btn_addradio = panelButton(QStringLiteral("Add radio"), "btn_addradio", 125);
    btn_close = panelButton(QStringLiteral("Close"), "btn_close", 230);
    connect(btn_audition, &QPushButton::clicked, this, &RadioPane::Audition);
    connect(btn_addradio, &QPushButton::clicked, this, &RadioPane::AddRadio);
    // Closing hides the panel and keeps its texts, because the fields also serve as the current
    // station's record for tvClick and EnterHistory.
    connect(btn_close, &QPushButton::clicked, panel_radio, &QWidget::hide);
    panel_radio->hide();

    panel_state = new QFrame(surface);
    panel_state->setObjectName(QStringLiteral("panel_state"));
    panel_state->setGeometry(117, 327, 460, 40);
    panel_state->setAutoFillBackground(true);
    lab_state = new QLabel(panel_state);
    lab_state->setObjectName(QStringLiteral("lab_state"));
    lab_state->setGeometry(4, 2, 452, 36);
    lab_state->setWordWrap(true);
    panel_state->hide();

    p_lv = new QMenu(surface);
    p_lv->setObjectName(QStringLiteral("p_lv"));
    act_PlayPause = p_lv->addAction(QStringLiteral("Play/Pause"), this, &RadioPane::PlayPause);
    // The shared stop command is looked up at each use, so one installed after this constructor
    // still takes effect. Without it the entry stops the station alone.
    act_Stop = p_lv->addAction(QStringLiteral("Stop"), this, [this] {
        if (m_context.commands.StopRecordingOrRadio)
            m_context.commands.StopRecordingOrRadio();
        else
            StopStation();
    });
    p_lv->addSeparator();
    act_StationInfo =
        p_lv->addAction(QStringLiteral("Station Info"), this, &RadioPane::OpenStationInfo);
    act_ClearHistory =
        p_lv->addAction(QStringLiteral("Clear History"), this, &RadioPane::ClearHistory);
    act_AddToFavorites =
        p_lv->addAction(QStringLiteral("Add To Favorites"), this, &RadioPane::AddToFavorites);
    act_DelFromFavorites = p_lv->addAction(QStringLiteral("Del From Favorites"), this,
                                           &RadioPane::DelFromFavorites);
    p_lv->addSeparator();
    act_ShowConceal =
        p_lv->addAction(QStringLiteral("Show/Conceal"), this, &RadioPane::ShowConceal);
    // No node is chosen yet. tvClick later switches the history and favourites entries by node,
    // but does not touch Station Info.
    act_StationInfo->setEnabled(false);
    act_ClearHistory->setEnabled(false);
    act_DelFromFavorites->setEnabled(false);

    connect(&m_player, &StreamPlayer::ConnectStarted, this, &RadioPane::OnConnectStarted);
    connect(&m_player, &StreamPlayer::HeadersRead, this, &RadioPane::OnHeadersRead);
    connect(&m_player, &StreamPlayer::TitleChanged, this, &RadioPane::OnTitleChanged);
    connect(&m_player, &StreamPlayer::Connected, this, &RadioPane::OnConnected);
    connect(&m_player, &StreamPlayer::ConnectFailed, this, &RadioPane::OnConnectFailed);
    connect(&m_player, &StreamPlayer::StreamEnded, this, &RadioPane::OnStreamEnded);
}

// Defined here, where TextTreeModel and Tfm_set are complete types; the header merely declares
// them, and unique_ptr needs the full type to delete its object.
RadioPane::~RadioPane() = default;

void RadioPane::Start() {}

TextTreeModel &RadioPane::StationTree() { return *m_tree; }

void RadioPane::LoadTree(const QString &path) { m_tree->LoadFile(path); }

void RadioPane::SaveTree(const QString &path) const { m_tree->SaveFile(path); }

// Created on first use. The page gets two functions instead of two texts, so it reads what the
// fields hold at the time of the call. They capture this, which is sound because the pane owns the
// page.
Tfm_set &RadioPane::InfoPage() {
    if (!m_infoPage)
        m_infoPage = std::make_unique<Tfm_set>([this] { return url->text(); },
                                               [this] { return eurl->text(); });
    return *m_infoPage;
}

// The parts are joined as they are, so DataFolder has to end in a separator: "data/" and
// "radio.dat" give "data/radio.dat".
QString RadioPane::DataFile(const QString &name) const {
    return m_context.state.DataFolder + name;
}

QWidget *RadioPane::Owner() const { return m_surface->window(); }

bool RadioPane::eventFilter(QObject *watched, QEvent *event) {
    // A right button on the tree makes the node under the pointer the selected one first.
    if (watched == tv->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            const QModelIndex node = tv->indexAt(mouse->position().toPoint());
            if (node.isValid()) {
                // Setting the current node emits no clicked signal, so the click is made by hand.
                tv->setCurrentIndex(node);
                tvClick();
            }
            // The press is consumed even over empty space, so the view does not handle it a second
            // time.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- Station list ----------------------------------------------------------------------

void RadioPane::ClearList() { LV->clear(); }

void RadioPane::AddRow(const StationRecord &record) {
    auto *item = new QTreeWidgetItem(record.ToRow());
    LV->addTopLevelItem(item);
}

// The list is emptied before the file is read, so a failed read leaves it empty and not showing
// the previous node's stations. The rows are created after Select has returned, so a throw there
// leaves no ownerless items behind.
void RadioPane::FillList(const QString &file, bool matchAll, StationField field, const QString &text) {
    ClearList();
    QList<QTreeWidgetItem *> rows;
    for (const StationRecord &r : StationQueries::Select(DataFile(file), matchAll, field, text))
        rows.append(new QTreeWidgetItem(r.ToRow()));
    // One batch, so a large directory is not redrawn row by row.
    LV->addTopLevelItems(rows);
}

// Goes by the selection and not by the current item, since an item can be current without being
// selected. With single selection the first entry is the sole one.
int RadioPane::SelectedRow() const {
    const QList<QTreeWidgetItem *> selected = LV->selectedItems();
    return selected.isEmpty() ? -1 : LV->indexOfTopLevelItem(selected.first());
}

// topLevelItem gives null for a row outside the list, so -1 or a stale number changes nothing.
void RadioPane::SelectRow(int row) {
    QTreeWidgetItem *item = LV->topLevelItem(row);
    if (!item)
        return;
    LV->setCurrentItem(item);
    item->setSelected(true);
    LV->scrollToItem(item);
}

// The texts come in column order, hidden ones included, as StationRecord::FromRow takes them. A
// row outside the list gives an empty list.
QStringList RadioPane::RowOf(int row) const {
    QStringList texts;
    if (QTreeWidgetItem *item = LV->topLevelItem(row))
        for (int c = 0; c < kColumnCount; ++c)
            texts << item->text(c);
    return texts;
}

// Records the row for PlayingStationRow and schedules a repaint, during which the delegate asks
// RowColour about the rows being drawn. It has to follow a change of m_clickedIndex or
// StationPlaying, or the old colours stay on screen.
void RadioPane::RedrawList() {
    const AppState &s = m_context.state;
    m_playingRow = s.StationPlaying ? m_clickedIndex : -1;
    LV->viewport()->update();
}

QColor RadioPane::RowColour(int row) const {
    const AppState &s = m_context.state;
    if (!s.StationPlaying)
        return {};
    return row == m_clickedIndex ? kSkyBlue : QColor(Qt::white);
}

void RadioPane::LVClick() { m_context.state.StationListActive = true; }

void RadioPane::LVMouseDown(Qt::MouseButton button) {
    AppState &s = m_context.state;
    const int count = LV->topLevelItemCount();
    // A press that leaves nothing selected falls back to a row: the first one when no station
    // plays, otherwise the clicked one. The range is checked because that number may come from a
    // longer list: 7 in a list of 5 rows selects nothing.
    if (count > 0 && SelectedRow() < 0) {
        if (!s.StationPlaying)
            SelectRow(0);
        else if (m_clickedIndex >= 0 && m_clickedIndex < count)
            SelectRow(m_clickedIndex);
    }
    // The fallback above has run by now, so the menu's commands find a selected row even if the
    // press missed the rows. A left press leaves m_clickedIndex as it was.
    if (button == Qt::RightButton && SelectedRow() >= 0) {
        m_clickedIndex = SelectedRow();
        SelectRow(m_clickedIndex);
        RedrawList();
    }
}

void RadioPane::LVDblClick() {
    if (m_context.state.PlayerActive)
        SharedCommands::Run(m_context.commands.StopPlayback);
    if (SelectedRow() >= 0)
        PlaySelectedStation();
}

// ---- Station tree ------------------------------------------------------------------------

void RadioPane::EnterRadioView() {
    // Done here because tvClick leaves this entry alone.
    act_StationInfo->setEnabled(false);
    if (SelectNode(QStringLiteral("Radio Stations")))
        tvClick();
}

// Nothing moves when the node is absent. Selecting a node does not load its list; callers follow
// up with tvClick, which needs the node to be both current and selected, as it is after this.
bool RadioPane::SelectNode(const QString &text) {
    const QModelIndex node = m_tree->FindNodeByText(text);
    if (!node.isValid())
        return false;
    tv->setFocus();
    tv->setCurrentIndex(node);
    tv->scrollTo(node);
    return true;
}

void RadioPane::tvClick() {
    const QModelIndex node = tv->currentIndex();
    // A Ctrl click can deselect a node that stays the current one; such a click loads nothing.
    if (!node.isValid() || !tv->selectionModel()->isSelected(node))
        return;
    AppState &s = m_context.state;
    // Switched off before the early returns below, so a node that loads no file cannot inherit the
    // entries of the previous node.
    act_DelFromFavorites->setEnabled(false);
    act_ClearHistory->setEnabled(false);
    // Stored before the node is looked up, so Reset can come back even to a node that has no list.
    s.CurrentNodeName = m_tree->Text(node);

    // Climbs to the top-level ancestor and counts the steps: a top-level node has depth 0, its
    // child 1, a grandchild 2. The ancestor's row, the depth and the node's own text together
    // choose the list.
    QModelIndex top = node;
    int depth = 0;
    for (; top.parent().isValid(); ++depth)
        top = top.parent();
    const StationQueries::NodeList list = StationQueries::ForNode(top.row(), depth, m_tree->Text(node));
    using Source = StationQueries::NodeList::Source;
    if (list.From == Source::None)
        return;
    if (list.From == Source::NowPlaying) {
        ClearList();
        if (!s.StationPlaying)
            return;
        // The record takes home address, stream address, genre and name in that order, which
        // differs from the order of the list columns.
        AddRow(StationRecord{eurl->text(), url->text(), egenre->text(), ename->text()});
        SelectRow(0);
        return;
    }
    // The test looks at the number of rows, not at where they came from. Leaving here keeps both
    // menu entries off.
    if (list.KeepsLongList && LV->topLevelItemCount() > kMaxRowsKept)
        return;
    FillList(list.File, list.MatchAll, list.Field, list.Text);
    // Set after the fill, so if the file cannot be read and FillList throws, the entries stay
    // disabled.
    act_ClearHistory->setEnabled(list.ClearHistoryEnabled);
    act_DelFromFavorites->setEnabled(list.DelFromFavoritesEnabled);
    // The remembered row may lie beyond the new list: 12 in a list of 10 rows selects nothing.
    if (list.SelectsClickedRow && m_clickedIndex >= 0 && m_clickedIndex < LV->topLevelItemCount())
        SelectRow(m_clickedIndex);
}

// ---- Search panel ------------------------------------------------------------------------

void RadioPane::ShowSearchPanel() {
    pan_search->show();
    pan_search->raise();
    Search_genre->setFocus(Qt::OtherFocusReason);
    // The previous search text is selected, so the first key typed replaces it.
    Search_genre->selectAll();
}

void RadioPane::Search() {
    const int mode = cb_search->currentIndex();
    // The panel also serves the library view, which runs the search itself when it has installed a
    // command for it.
    if (m_context.state.CurrentView != View::Radio) {
        if (m_context.commands.SearchLibrary)
            m_context.commands.SearchLibrary(mode, Search_genre->text());
        return;
    }
    FillList(StationQueries::kRadioFile, false, mode == 1 ? StationField::Name : StationField::Genre,
             Search_genre->text());
}

// Search does not change CurrentNodeName, so the node clicked last is still known and can be
// clicked again.
void RadioPane::Reset() {
    const QString last = m_context.state.CurrentNodeName;
    if (m_context.state.CurrentView != View::Radio) {
        if (m_context.commands.SelectLibraryNode)
            m_context.commands.SelectLibraryNode(last);
        return;
    }
    if (SelectNode(last))
        tvClick();
}

void RadioPane::Return() { pan_search->hide(); }

// ---- Radio entry panel -------------------------------------------------------------------

void RadioPane::ShowRadioPanel() {
    panel_radio->show();
    // The panel lies within the area of LV, so it has to be on top to be seen.
    panel_radio->raise();
    url->setFocus(Qt::OtherFocusReason);
    url->selectAll();
}

void RadioPane::OpenStationInfo() {
    if (LV->topLevelItemCount() == 0)
        return;
    InfoPage().Open();
}

// LV is resized by a difference, so the flag has to agree with its present height. Revealing takes
// 280 - 107 = 173, which puts LV's lower edge at 87 + 173 = 260, exactly where LV_R begins;
// concealing adds the 107 back.
void RadioPane::ShowConceal() {
    AppState &s = m_context.state;
    const int by = LV_R->height();
    if (s.RecordingsListConcealed) {
        LV->resize(LV->width(), LV->height() - by);
        s.RecordingsListConcealed = false;
    } else {
        LV->resize(LV->width(), LV->height() + by);
        s.RecordingsListConcealed = true;
    }
    // Tab passes over the list while LV covers it.
    LV_R->setFocusPolicy(s.RecordingsListConcealed ? Qt::NoFocus : Qt::StrongFocus);
}
