#pragma once

#include "recording/Recorder.h"
#include "recording/RecordingSchedule.h"
#include "recording/RecordingSource.h"

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>

struct AppContext;
class AudioInformation2;
class AudioRecord2;
class LibraryPane;
class QAction;
class QMenu;
class RadioPane;
class Tfm_setting;

// The recording commands of the main window: StartRecording and the general stop, the
// recordings list `LV_R` under the station list with its menu `p_record`, and the timer's
// shutdown check and recording schedule. It borrows the radio pane's controls (LV_R, the
// title label, the genre field), the library pane's player and tag editor and the Options
// dialog's live controls. Owns the recording flag of AppState while a recording runs.
// User-interface thread only.
class RecordingPane : public QObject, private ScheduleTarget {
    Q_OBJECT
public:
    RecordingPane(AppContext &context, RadioPane &radio, LibraryPane &library, Tfm_setting &options,
                  AudioRecord2 &record, QObject *parent = nullptr);
    ~RecordingPane() override;

    // Starts a recording unless one runs. A file that cannot be created throws TunviraError
    // (nothing keeps running).
    void StartRecording() override;
    // Ends a running recording and nothing else; otherwise stops the internet stream.
    void StopRecordingOrRadio();
    // The program ends: a running recording ends through the ordinary stop, without opening
    // the folder or showing a box (anything to tell goes to stderr).
    void StopForExit();
    // Recordings a killed run left, recovered at start-up: tagged from what the run knew and
    // listed, marked as cut.
    void AddRecovered(const QList<OutputFile::Recovered> &recovered);
    // The shutdown check and the schedule of one Timer1 tick (the radio clock is the radio
    // pane's part of the tick).
    void Timer1Tick();

    // Recordings list
    void LV_RDblClick();
    void LV_RClick();
    void LV_RMouseDown(Qt::MouseButton button);
    // Sky blue for the row of the recording the local player plays, white for the others
    // while it plays, invalid (the list's own) otherwise.
    QColor RowColour(int row) const;
    void DelFile(); // "Del file": the rows go, the files stay
    void ShowTagEditor(); // "Id3 Info"

    QMenu *p_record = nullptr;
    QAction *act_PlayPause = nullptr, *act_Stop = nullptr, *act_DelFile = nullptr, *act_Id3Info = nullptr;

    Recorder &Record() { return m_recorder; }
    // The Options dialog's device, line and volume controls over the recorder component.
    RecordingSource &Source() { return m_source; }
    QString RecordingPath; // the current or last recording file
    QString RecordingTime; // its elapsed time, "hh:mm:ss"

    // Seams, set to the real thing by the constructor. ConfigureEncoder applies the encoder
    // settings of an output format (0..3) to Record().File() and sets OutputExtension.
    std::function<void(int format)> ConfigureEncoder;
    std::function<QDateTime()> Now;
    std::function<void(const QString &folder)> OpenFolder;
    std::function<void(const QString &text)> Notice;
    std::function<QString()> PowerOffComputer; // empty text when the request was accepted

private:
    void Tell(const QString &text);
    // What a finished file gets: tags and its name, then a row (radio view or split), else the
    // folder opens. A file without audio is removed. Returns the name the file got, empty
    // when none was kept.
    QString FinishFile(const Recorder::Finished &done, const QString &title, bool split);
    QMap<QString, QString> Notes() const;
    void EndRecording(const QString &failure);
    void TagRecording(const QString &path, const QString &title, const QString &genre);
    void AddToLibrary(const QString &path);
    void OnTitleChanged(const QString &title, qint64 heardAt);
    void OnSplitDue();
    QString NextPath(const QString &streamTitle);
    QString GenreText() const;
    bool SplitAtNewTitle() const;
    bool AddRecordingsToLibrary() const;
    ScheduleSettings CurrentSchedule() const;
    int PlayingRow() const;

    // ScheduleTarget
    bool Recording() const override;
    void StopRecording() override { StopRecordingOrRadio(); }
    bool PlayerPlaying() const override;
    void StopPlayer() override;
    void Shutdown() override;

    AppContext &m_context;
    RadioPane &m_radio;
    LibraryPane &m_library;
    Tfm_setting &m_options;
    Recorder m_recorder;
    RecordingSource m_source;
    RecordingSchedule m_schedule;
    std::unique_ptr<AudioInformation2> m_info;
    bool m_exiting = false;
    QString m_fileTitle; // the stream title the current file was named from
    QStringList m_titlesDue; // titles heard whose audio has not reached the file yet
};
