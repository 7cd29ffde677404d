#pragma once

#include "radio/StationFile.h"
#include "radio/StreamPlayer.h"

#include <QColor>
#include <QObject>
#include <QTreeWidget>
#include <memory>

struct AppContext;
class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeView;
class TextTreeModel;
class Tfm_set;

// The station list `LV`: a report-style list whose mouse events the pane handles after the
// list has moved its selection.
class StationList : public QTreeWidget {
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;
signals:
    void MouseDown(Qt::MouseButton button);
    void Clicked();
    void DoubleClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

// The radio view of the main window: the station tree and list, the search and radio entry
// panels, the status line, the station menu, the stream player, favourites, history and the
// station info page. Its controls are children of the main window's surface at their fixed
// places; the main window shows and hides them by view and calls the commands below.
// User-interface thread only.
class RadioPane : public QObject {
    Q_OBJECT
public:
    RadioPane(QWidget *surface, AppContext &context);
    ~RadioPane() override;

    // After the settings store is open; nothing of the radio view needs it yet.
    void Start();

    // The station tree; a fresh pane holds the built-in genres.
    TextTreeModel &StationTree();
    // Replace the tree from / write it to the tree file ("treetext.txt"); throw TunviraError.
    void LoadTree(const QString &path);
    void SaveTree(const QString &path) const;

    // The radio part of the switch to the radio view: "Station Info" is disabled and the
    // "Radio Stations" node is selected and clicked.
    void EnterRadioView();

    // Station tree
    void tvClick();
    bool SelectNode(const QString &text); // FindNodeByText, select, focus; false when absent

    // Search panel: shown with the search text focused, so typing goes there and not to a list
    // (where Enter would play); its "Search", "Reset" and "Return" buttons.
    void ShowSearchPanel();
    void Search();
    void Reset();
    void Return();

    // Station list
    void LVClick();
    void LVMouseDown(Qt::MouseButton button);
    void LVDblClick();
    // The background a row is drawn with: sky blue for the playing station's row, white for
    // the others while a station plays, invalid (the list's own) otherwise.
    QColor RowColour(int row) const;
    // The row of LV last clicked, right-pressed or started (-1 when none); the library list
    // keeps its own.
    int ClickedIndex() const { return m_clickedIndex; }
    // The row shown in sky blue as the station playing, -1 when none.
    int PlayingStationRow() const { return m_playingRow; }
    // "up" / "down": swaps the selected row with its neighbour; no file is written.
    void MoveSelectedRow(int delta);

    // Radio entry panel ("add" and "Add URL" show it, with the address focused).
    void ShowRadioPanel();
    void Audition();
    void AddRadio();
    // "Update stations": fetches stations from the public directory into "radio.dat" in a
    // modeless progress window (StationUpdateDialog.cpp); a second call raises the open one.
    void UpdateStations();

    // Stream player
    void PlaySelectedStation();
    void PlayPause();
    void StopStation(); // the radio branch of the general stop
    void NextStation();
    void PreviousStation();
    void Timer1Tick();

    // Station menu commands
    void AddToFavorites();
    void DelFromFavorites();
    void ClearHistory();
    void OpenStationInfo();
    void ShowConceal();
    // The skin's "remove" in the radio view.
    void RemoveCommand();

    StreamPlayer &Player() { return m_player; }
    Tfm_set &InfoPage();

    // Controls, by their given names.
    QTreeView *tv = nullptr;
    StationList *LV = nullptr;
    QTreeWidget *LV_R = nullptr;
    QFrame *pan_search = nullptr;
    QComboBox *cb_search = nullptr;
    QLineEdit *Search_genre = nullptr;
    QPushButton *btn_search = nullptr;
    QPushButton *btn_reset = nullptr;
    QPushButton *btn_return = nullptr;
    QFrame *panel_radio = nullptr;
    QLineEdit *url = nullptr;
    QLineEdit *ename = nullptr;
    QLineEdit *egenre = nullptr;
    QLineEdit *eurl = nullptr;
    QLabel *Lstatus = nullptr;
    QPushButton *btn_audition = nullptr;
    QPushButton *btn_addradio = nullptr;
    QPushButton *btn_close = nullptr;
    QFrame *panel_state = nullptr;
    QLabel *lab_state = nullptr;
    // The station menu and its entries.
    QMenu *p_lv = nullptr;
    QAction *act_PlayPause = nullptr;
    QAction *act_Stop = nullptr;
    QAction *act_StationInfo = nullptr;
    QAction *act_ClearHistory = nullptr;
    QAction *act_AddToFavorites = nullptr;
    QAction *act_DelFromFavorites = nullptr;
    QAction *act_ShowConceal = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Station list columns: the caption, then the row form's sub-items.
    enum Column { kTitleColumn, kGenreColumn, kStreamColumn, kHomeColumn, kColumnCount };
    // Marks an auditioned row, so that a failed connect takes it away again.
    static constexpr int kAuditionRole = Qt::UserRole + 7;

    QString DataFile(const QString &name) const;
    QWidget *Owner() const;
    void ClearList();
    void AddRow(const StationRecord &record);
    // Rows of a station file (a name in the data folder) whose field contains text (trimmed,
    // any case); all rows when matchAll. A missing file throws after the list is cleared.
    void FillList(const QString &file, bool matchAll, StationField field, const QString &text);
    int SelectedRow() const;
    void SelectRow(int row);
    QStringList RowOf(int row) const;
    void RedrawList();
    void Connect(const QString &address);
    void ConnectToSelectedRow();
    void EnterHistory();
    // Removes the rows of auditions that have not connected (yet), but row `keep`.
    void DropPendingAuditions(int keep);
    void StepStation(int delta);

    void OnConnectStarted();
    void OnHeadersRead(const RadioText::IcyFields &fields);
    void OnTitleChanged(const QString &title);
    void OnConnected();
    void OnConnectFailed(bool networkReachable, int error);
    void OnStreamEnded(StreamPlayer::EndReason reason);
    // The station's name and song title on the main window's now-playing line.
    void ShowPlayingStation();

    QWidget *m_surface;
    AppContext &m_context;
    std::unique_ptr<TextTreeModel> m_tree;
    StreamPlayer m_player;
    std::unique_ptr<Tfm_set> m_infoPage;
    QString m_title; // the stream title as last received
    int m_clickedIndex = -1;
    int m_playingRow = -1;
};
