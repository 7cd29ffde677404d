#pragma once

#include "core/AppContext.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>

class QMenu;
class QPushButton;
class QTimer;
class QTreeView;
class TSkin;
class ISkinObject;
class ISkinText;
class ISkinCommon;
class ISkinBar;
class SkinObject;
class SettingsStore;
class RadioPane;
class LibraryPane;
class ConvertPane;
class CdPane;
class RecordingPane;
class Tfm_setting;
class Tfm_associate;
class TrayIcon;
class HelpWindow;
class TreeSplit;
class AudioRecord2;
class AudioFile2;

// The main window: frameless, painted by the skin, owner of the shared state and of the
// subsystem panes. It stays thin: start-up and close here, command dispatch in
// SkinDispatch.cpp; every command's work sits in its subsystem.
class Tfm_main : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 588;
    static constexpr int kHeight = 442;

    // arguments: the program's command-line arguments without the program name.
    explicit Tfm_main(QStringList arguments, QWidget *parent = nullptr);
    ~Tfm_main() override;

    // Checks and opens the audio output; false when the process must end (the message has
    // been shown).
    bool FormCreate();

    AppContext &Context() { return m_context; }
    AppState &State() { return m_context.state; }
    TSkin *Skin() const { return m_skin.get(); }
    RadioPane *Radio() const { return m_radio.get(); }
    LibraryPane *Library() const { return m_library.get(); }
    ConvertPane *Convert() const { return m_convert.get(); }
    RecordingPane *Recorder() const { return m_recording.get(); }
    Tfm_setting *Options() const { return m_options.get(); }
    Tfm_associate *Associate() const { return m_associate.get(); }
    TrayIcon *Tray() const { return m_tray.get(); }
    TreeSplit *TreeSplitter() const { return m_treeSplit; }
    SettingsStore *Settings() const { return m_settings.get(); }
    int CommandLineHandOvers() const { return m_commandLineHandOvers; }
    // The lists whose columns the user sizes; they keep their proportions as the window grows.
    QList<QTreeView *> ColumnLists() const;

    // Skin events (public so the dispatch is testable without pixels).
    void SkinClick(ISkinObject *source);
    void SkinClickName(const QString &name);
    void SkinMouseDown(ISkinObject *source, Qt::MouseButton button, int x, int y);
    void SkinMouseUp(ISkinObject *source, Qt::MouseButton button, int x, int y);
    void SkinScrollTrack(ISkinObject *source, int newPos);
    void BitBtn1Click(); // mute
    void BitBtn2Click(); // unmute

    // View switches.
    void ShowRadioView();
    // askRescan: an empty library offers a scan, as the user's click on the view does.
    void ShowLibraryView(bool askRescan = true);
    void ShowCdView();
    // Shows a disc image (.cue, .toc, .nrg) in the CD view as if it were a drive.
    void OpenDiscImage(const QString &path);
    CdPane *Cd() const { return m_cd.get(); }


    // The asking close (tray menu "Exit" and the file menu's "Exit").
    bool FormCloseQuery();
    // Brings running long work to its end through each one's own Stop (the output it was
    // writing is closed and tagged as that Stop leaves it) and saves the trees, so that the
    // process may end without losing anything.
    void EndWorkForExit();
    // A newer start replaces this one: end the work, then close without asking.
    void EndForNewStart();
    // Test seam: when set, answers the main window's own questions ("Close it now?",
    // "Rescan") by their text instead of a modal box.
    std::function<bool(const QString &text)> AnswerForTest;
    // Test seam: receives the main window's notices instead of a modal box.
    std::function<void(const QString &text)> NoticeForTest;
    void Notice(const QString &text);
    // A question captioned "friendly reminds" with Ok and Cancel; true on Ok.
    bool Ask(const QString &question);

    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QTimer *Timer1 = nullptr;
    QMenu *p_1 = nullptr;
    QMenu *p_set = nullptr;
    QMenu *p_help = nullptr;

    std::unique_ptr<AudioRecord2> AudioRecord1;
    std::unique_ptr<AudioFile2> AudioFile;
    std::unique_ptr<AudioFile2> AudioFilew;

signals:
    // Emitted once the one-time part of the first showing has finished.
    void Started();
    // Every skin click, before its command runs (named objects reach the dispatch).
    void SkinCommandReceived(const QString &name);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void FormShow();
    bool FormShowOnce();
    void FormShowCommandLine();
    void Timer1Timer();
    void BuildMenus();
    void BuildShortcuts();
    // The guide in the program's own window (F1, Help); says where it should be when missing.
    void OpenHelp();
    void WireCommands();
    void PopupAt(QMenu *menu, int x, int y);
    void ShowOptions();
    void ShowAssociate();
    void ShowAbout();
    void CenterOverMain(QWidget *dialog);
    void SetVolume(int volume);
    void Unmute();
    void SetTimeDisplay(const QString &text);
    void SetSkinText(const QString &name, const QString &text);
    // The now-playing line, the total length and the play button, from what the players report.
    void ShowNowPlaying();
    // While the seek bar is held: the time it would seek to, in the time display and a bubble.
    void PreviewSeek(int barPosition);
    qint64 SeekTargetMs(int barPosition) const;
    void BuildTabOrder();
    void SaveTrees();
    void SweepOutputs();
    void MarkSidebar(const QString &name);
    // Where, how large and on which view the window was closed, with the lists' column
    // widths: section "Window" of the settings store (WindowState.cpp).
    void RestoreWindowGeometry();
    void OpenSettings();
    void RestoreWindowView();
    void SaveWindowState();
    QString DataFile(const QString &name) const;

    AppContext m_context;
    QStringList m_arguments;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<TSkin> m_skin;
    ISkinText *m_labtimeText = nullptr;
    ISkinCommon *m_labtimeCommon = nullptr;
    ISkinBar *m_barvBar = nullptr;
    ISkinCommon *m_barvCommon = nullptr;
    ISkinBar *m_barBar = nullptr;
    ISkinCommon *m_barCommon = nullptr;
    SkinObject *m_playButton = nullptr;
    bool m_seekHeld = false; // the left button holds the seek bar
    std::unique_ptr<RadioPane> m_radio;
    std::unique_ptr<LibraryPane> m_library;
    std::unique_ptr<ConvertPane> m_convert;
    std::unique_ptr<CdPane> m_cd;
    std::unique_ptr<RecordingPane> m_recording;
    std::unique_ptr<Tfm_setting> m_options;
    std::unique_ptr<Tfm_associate> m_associate;
    std::unique_ptr<TrayIcon> m_tray;
    QPointer<HelpWindow> m_help; // a child window, made at the first F1
    TreeSplit *m_treeSplit = nullptr; // child
    // The place restored at start, held against the window manager's first reports for a
    // moment after the first showing (moveEvent).
    std::optional<QPoint> m_restoredPlace;
    QElapsedTimer m_sinceShown;
    int m_commandLineHandOvers = 0;
    QStringList m_startNotices;
    bool m_outputOpen = false;
    bool m_closeWithoutAsking = false;
};
