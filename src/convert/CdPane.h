#pragma once

#include <QObject>
#include <memory>

class AudioCDGrabber2;
class CdRipper;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QWidget;
struct AppContext;

// The CD view as the main window shows it: the list `lv_cd` with its context menu, the
// ripper panel and the lookup's status line. It draws CdRipper's rows and forwards the
// user's commands to it. User-interface thread only.
class CdPane : public QObject {
public:
    CdPane(QWidget *surface, AppContext &context);
    ~CdPane() override;

    // The skin's "rip" command: sets the grabber up when the list is nearly empty, then lists.
    void OpenCdView();
    void HideCdView();
    void PlayCdTrack();
    void NextCdTrack();
    void PreviousCdTrack();
    void SeekCdTrack(int x);
    void StopCd();

    AudioCDGrabber2 &AudioCDGrabber() { return *m_grabber; }
    CdRipper &Ripper() { return *m_ripper; }

    QTreeWidget *lv_cd = nullptr;
    QMenu *menu = nullptr;
    QWidget *panel_ripper = nullptr;
    QProgressBar *pb_cd = nullptr;
    QLabel *lab_ripper_name = nullptr;
    QPushButton *btn_cdripper_stop = nullptr;
    QWidget *panel_state = nullptr;
    QLabel *lab_state = nullptr;

private:
    void ShowRows();
    int SelectedRow() const;

    AppContext &m_context;
    std::unique_ptr<AudioCDGrabber2> m_grabber;
    std::unique_ptr<CdRipper> m_ripper;
};
