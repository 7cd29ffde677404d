#pragma once

#include "core/AppContext.h"
#include "library/TrackRecord.h"

#include <QModelIndex>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class AudioInformation2;
class QMenu;
class QAction;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TextTreeModel;
class TrackPlayer;
class Tfm_dir;
class Tfm_id3;

// The library view of the main window: the tree `tv2`, the track list `lv2`, the track menu
// `P_lv2`, the player of library tracks and recordings, adding files and folders, and the
// library editing commands. Controls are children of the main window's surface.
// User-interface thread only.
class LibraryPane : public QObject {
    Q_OBJECT
public:
    LibraryPane(QWidget *surface, AppContext &context);
    ~LibraryPane() override;

    // Runs once the settings store is open.
    void Start();

    QTreeView *tv2 = nullptr;
    QTreeWidget *lv2 = nullptr;
    QMenu *P_lv2 = nullptr;
    QMenu *P_tv2 = nullptr;

    TextTreeModel &LibraryTree();
    TrackPlayer &Player();
    Tfm_id3 &TagEditor();
    Tfm_dir &FolderBrowser();

    // Tree
    void ShowNodeList(const QModelIndex &node);
    // List
    void lv2Click();
    void lv2RightPress();
    void lv2DblClick();
    void MoveItemUp();
    void MoveItemDown();
    void OpenTagEditor();
    void SearchLibrary(int mode, const QString &text);

    // Adding
    void AddFiles();
    // Add file's work after its dialog, for files chosen elsewhere (dropped on the window).
    void AddFileList(const QStringList &files);
    void ScanFolder();
    void AddCommandLineFile(const QString &path);

    // Player
    void PlayPause();
    void PlayRecording();
    void StopPlayback();
    void NextTrack();
    void PreviousTrack();
    void SeekPress(int barPosition);
    void SeekRelease(int barPosition);

    // Editing
    void AddFavorite();
    void DeleteSelected(); // "Del File", the skin's "remove"
    void DeleteNode();     // the tree's "Del"
    void ClearAll();

    // The play queue: the list row of the track loaded (-1 before any), the node whose list
    // the queue is, and whether the queue is the "Now Playing" list of added files.
    int CurrentTrackIndex() const { return m_currentTrackIndex; }
    const QString &QueueNodeName() const { return m_queueNodeName; }
    bool NowPlayingIsQueue() const { return m_nowPlayingIsQueue; }

    // Test seams in place of the modal dialogs: the files an open dialog returns (empty
    // list = cancelled) and the answer to a question box.
    std::function<QStringList(const QString &folder)> ChooseFilesForTest;
    std::function<QString()> ChooseFolderForTest; // the folder the browser's Ok hands over
    std::function<bool(const QString &text)> AskForTest;
    std::function<void(const QString &text)> NoticeForTest;

private:
    // The record's stored path bytes ride on the hidden path cell, so a row always finds its record.
    static constexpr int kPathColumn = 4;
    static constexpr int kKeyRole = Qt::UserRole + 1;
    static QTreeWidgetItem *NewRow(const TrackRecord &record);
    static QByteArray KeyOfRow(const QTreeWidgetItem *item);
    static TrackRecord RecordOfRow(const QTreeWidgetItem *item);

    // The row the last click or right-press chose; the station list keeps its own.
    int m_clickedRow = -1;
    int m_currentTrackIndex = -1;
    QString m_queueNodeName;
    bool m_nowPlayingIsQueue = false;
    QString DataFile(const QString &name) const;
    QModelIndex SelectedNode() const;
    // Saves "tt.txt"; a failure is told once (until a save works again), never thrown.
    void SaveTree();
    void LoadList(const QString &file, const std::function<bool(const TrackRecord &)> &test);
    QTreeWidgetItem *AddRow(const TrackRecord &record);
    QList<TrackRecord> ListRecords() const;
    void SelectRow(int index);
    int SelectedRow() const;
    void SwapRows(int a, int b);
    void WriteQueue();
    // Plays the list from its first row as the queue, after whatever played before stops;
    // selectQueueNode also makes "Now Playing" the selected node.
    void StartQueue(bool selectQueueNode);
    // Opens CurrentFile. A file that cannot start is said (and, when deleteOnFailure and the
    // file is gone, its record removed); then the list row after it (before it for a negative
    // direction) is tried, until one starts or the list ends. A recording is tried alone.
    void StartCurrent(bool fromBar, bool deleteOnFailure, int direction = 1);
    void Notice(const QString &text);
    // Title and artist of the track just started (its row, else the file name) and its length.
    void ShowPlayingTrack();
    void TrackEnded();
    void StepTrack(int delta);
    int BarPosition() const;
    void SetBar(int position);
    void SetTime(const QString &text);
    bool Ask(const QString &text);
    void RemoveFromFile(const QString &file, const QList<QTreeWidgetItem *> &items);
    void ApplyTagEditor(const TrackRecord &record);
    QString m_currentFile;
    bool m_playingRecording = false;
    void BuildMenus();

    QWidget *m_surface;
    AppContext &m_context;
    std::unique_ptr<TextTreeModel> m_tree;
    std::unique_ptr<TrackPlayer> m_player;
    std::unique_ptr<AudioInformation2> m_info;
    std::unique_ptr<Tfm_id3> m_tagEditor;
    std::unique_ptr<Tfm_dir> m_folderBrowser;
    bool m_autoAdvance = false;
    int m_bar = 0;
    QAction *m_delNode = nullptr;
};
