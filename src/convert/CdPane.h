#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class AudioCDGrabber2;
class CdRipper;
class QComboBox;
class QFrame;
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
    // Makes the disc image (.cue, .toc, .nrg) the current drive, listed in the drive list
    // like a drive. Throws TunviraError when it cannot be read.
    void OpenDiscImage(const QString &path);
    // The drive list's last entry, which asks for a disc image instead of naming a drive.
    static QString OpenImageEntry() { return QStringLiteral("Open disc image..."); }
    static bool IsDiscImage(const QString &path);
    // Lists the grabber's drives and disc images in driveCombo, then the entry that opens an image.
    void FillDriveList();

    AudioCDGrabber2 &AudioCDGrabber() { return *m_grabber; }
    CdRipper &Ripper() { return *m_ripper; }

    QTreeWidget *lv_cd = nullptr;
    QMenu *menu = nullptr;
    QWidget *panel_ripper = nullptr;
    QProgressBar *pb_cd = nullptr;
    QLabel *lab_ripper_name = nullptr;
    QPushButton *btn_cdripper_stop = nullptr;
    QFrame *panel_state = nullptr;
    QLabel *lab_state = nullptr;
    // The Options dialog's drive list, filled at set-up; set by the window.
    QComboBox *driveCombo = nullptr;
    // Asks for a disc image file; empty when the user cancelled. Tests replace it.
    std::function<QString()> ChooseDiscImage;
    // A disc image was chosen from the drive list; the window shows it in the CD view.
    std::function<void(const QString &path)> DiscImageChosen;

private:
    void ShowRows();
    void DriveListActivated(int index);
    int SelectedRow() const;

    AppContext &m_context;
    std::unique_ptr<AudioCDGrabber2> m_grabber;
    std::unique_ptr<CdRipper> m_ripper;
    int m_chosenImage = 0; // drive number of the disc image the user opened last, 0 when none
};
