/*
 * Turns what the radio pane shows and plays into recording files and follows each file to its end.
 * StartRecording chooses folder and name and starts the recorder; after that, signals drive the
 * work: a new title queues a split, SplitDue changes the file, a write failure ends the run. Stop,
 * split and exit meet in FinishFile, which discards, tags, names and lists a file. The Recording
 * flag of AppState goes up before the recorder starts and down after it stops, and the start, stop
 * and title handlers test it first. Timer1Tick feeds the schedule, which calls back into the same
 * start and stop.
 */
#include "recording/RecordingPane.h"

#include <cstdio>

#include "core/AppContext.h"
#include "core/TunviraError.h"
#include "dialogs/Tfm_id3.h"
#include "engines/platform/PowerOff.h"
#include "engines/suite/AudioInformation2.h"
#include "library/LibraryPane.h"
#include "library/LibraryTree.h"
#include "library/TrackBuilder.h"
#include "library/TrackFile.h"
#include "radio/RadioPane.h"
#include "recording/RecordingName.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_setting.h"
#include "settings/Tfm_settingPaths.h"
#include "engines/platform/ChildProcess.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QUrl>

namespace {

const QColor kSkyBlue(166, 202, 240);
const QColor kRowText(0x1a, 0x1a, 0x1a); // 11:1 on sky blue, 17:1 on white
const QString kZeroTime = QStringLiteral("00:00:00");
// The path column is the key of a row: PlayingRow compares it with the playing file and
// ShowTagEditor opens the file it names, so its text must stay the full path.
enum Column { kTitleColumn, kGenreColumn, kTimeColumn, kPathColumn };

// Asks the pane for the row's colour each time a cell is drawn, so nothing has to be stored in the
// items when playback starts or stops; a repaint is enough.
class RecordingRowDelegate : public QStyledItemDelegate {
public:
    RecordingRowDelegate(const RecordingPane &pane, QObject *parent) : QStyledItemDelegate(parent), m_pane(pane) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        // The base class fills the option from the model first; run afterwards, it could replace
        // the colours set below.
        QStyledItemDelegate::initStyleOption(option, index);
        const QColor colour = m_pane.RowColour(index.row());
        if (colour.isValid()) {
            option->backgroundBrush = colour;
            // The dark skin's near-white text would vanish on these light rows.
            option->palette.setColor(QPalette::Text, kRowText);
        }
    }

private:
    const RecordingPane &m_pane;
};

// Mouse events of LV_R reach the pane after the list has moved its selection.
class ListMouse : public QObject {
public:
    ListMouse(RecordingPane &pane, QObject *parent) : QObject(parent), m_pane(pane) {}

protected:
    // Posts the pane's handlers instead of calling them: a filter runs before the list sees the
    // event, and a queued call runs after it. Returning false lets the list handle the event as
    // usual.
    bool eventFilter(QObject *, QEvent *event) override {
        RecordingPane *pane = &m_pane;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            // Copied out now, because the event object no longer exists when the queued call runs.
            const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
            QMetaObject::invokeMethod(pane, [pane, button] { pane->LV_RMouseDown(button); }, Qt::QueuedConnection);
            break;
        }
        case QEvent::MouseButtonRelease:
            QMetaObject::invokeMethod(pane, [pane] { pane->LV_RClick(); }, Qt::QueuedConnection);
            break;
        case QEvent::MouseButtonDblClick:
            QMetaObject::invokeMethod(pane, [pane] { pane->LV_RDblClick(); }, Qt::QueuedConnection);
            break;
        default:
            break;
        }
        return false;
    }

private:
    RecordingPane &m_pane;
};

} // namespace

RecordingPane::RecordingPane(AppContext &context, RadioPane &radio, LibraryPane &library, Tfm_setting &options,
                             AudioRecord2 &record, QObject *parent)
    : QObject(parent), m_context(context), m_radio(radio), m_library(library), m_options(options),
      m_recorder(record), m_source(context, options, record), m_info(std::make_unique<AudioInformation2>()) {
    Now = [] { return QDateTime::currentDateTime(); };
    OpenFolder = [](const QString &folder) { ChildProcess::OpenUrl(QUrl::fromLocalFile(folder)); };
    QWidget *owner = m_radio.LV_R->window();
    Notice = [owner](const QString &text) {
        auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("friendly reminds"), text,
                                    QMessageBox::Ok, owner);
        // show() returns at once and no pointer to the box is kept, so it has to free itself when
        // it is closed. The code that called Notice goes on while the box is still open.
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Not modal: the skin's buttons must still stop a recording and its splitting.
        box->setWindowModality(Qt::NonModal);
        box->show();
    };
    PowerOffComputer = [] { return PowerOff::Request(); };

    QTreeWidget *list = m_radio.LV_R;
    list->setItemDelegate(new RecordingRowDelegate(*this, list));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // An item view receives its mouse events on the viewport, so a filter on the list itself would
    // miss the clicks on rows.
    list->viewport()->installEventFilter(new ListMouse(*this, list));
    p_record = new QMenu(list);
    p_record->setObjectName(QStringLiteral("p_record"));
    act_PlayPause = p_record->addAction(QStringLiteral("Play/Pause"), this, [this] { m_library.PlayRecording(); });
    act_Stop = p_record->addAction(QStringLiteral("Stop"), this, [this] { m_library.StopPlayback(); });
    act_DelFile = p_record->addAction(QStringLiteral("Del file"), this, &RecordingPane::DelFile);
    act_Id3Info = p_record->addAction(QStringLiteral("Id3 Info"), this, &RecordingPane::ShowTagEditor);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this,
            [this, list](const QPoint &at) { p_record->popup(list->viewport()->mapToGlobal(at)); });

    // The recorder's clock feeds both the pane's own RecordingTime and the shared display, where
    // the prefix marks it as recording time: "R:00:01:05".
    connect(&m_recorder, &Recorder::TimeChanged, this, [this](const QString &time) {
        RecordingTime = time;
        SharedCommands::Run([&] { m_context.commands.SetTimeDisplay(QStringLiteral("R:") + time); });
    });
    connect(&m_recorder, &Recorder::WriteFailed, this, [this](const QString &message) {
        // A failure reported once the run is over has nothing left to end; without this test
        // EndRecording would run a second time.
        if (m_context.state.Recording)
            EndRecording(message);
    });
    // Leaving the program ends a recording through the ordinary stop, so its file is complete,
    // tagged and listed; only the folder is not opened then.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            // Set before EndRecording, which reaches FinishFile and Tell: both read it to leave
            // the folder closed and to write to stderr. After StopForExit the Recording flag is
            // already down and nothing more happens here.
            m_exiting = true;
            if (m_context.state.Recording)
                EndRecording(QString());
        });
    }
    // Connected after the radio pane's own handler, so the title label already shows the new title.
    connect(&m_radio.Player(), &StreamPlayer::TitleChanged, this, &RecordingPane::OnTitleChanged);
    connect(&m_recorder, &Recorder::SplitDue, this, &RecordingPane::OnSplitDue);
}

RecordingPane::~RecordingPane() {
    // The recorder closes a file still being written; the flag goes with it.
    m_context.state.Recording = false;
}

// ---- Start and stop ------------------------------------------------------------------------

QString RecordingPane::GenreText() const { return m_radio.egenre->text(); }

// Read from the live check box at each use, so a change during a recording counts from the next
// title. A missing box counts as off.
bool RecordingPane::SplitAtNewTitle() const { return m_options.ck_split && m_options.ck_split->isChecked(); }

bool RecordingPane::AddRecordingsToLibrary() const {
    return m_options.ck_addlib && m_options.ck_addlib->isChecked();
}

// Works out the full path of the next file. The title comes in as an argument because a split
// names its file after a queued title, while the label may already show a later one. The file is
// not created here.
QString RecordingPane::NextPath(const QString &streamTitle) {
    AppState &s = m_context.state;
    RecordingName::Input input;
    input.naming = m_options.RecordNaming();
    input.streamPlaying = s.StationPlaying;
    input.streamTitle = streamTitle;
    // The "temp" goes into the label as well as into the name: StartRecording reads the label
    // again afterwards for the title and the notes, so name and tag agree.
    if (input.naming == RecordingName::kFromStationName && s.StationPlaying && streamTitle.isEmpty()) {
        if (m_radio.Lstatus->text().isEmpty())
            m_radio.Lstatus->setText(QStringLiteral("temp"));
        input.streamTitle = m_radio.Lstatus->text();
    }
    input.genre = GenreText();
    // All three conditions must hold, since a CD name that is set wins over the naming setting.
    // Otherwise the field stays empty and the setting decides.
    if (s.CurrentView == View::Cd && s.CdPlaying && m_context.commands.PlayingCdTrackText)
        input.cdTrackName = m_context.commands.PlayingCdTrackText();
    input.now = Now();
    input.extension = s.OutputExtension;
    return RecordingName::UniquePath(s.RecordingFolder, RecordingName::FileName(input));
}

void RecordingPane::StartRecording() {
    AppState &s = m_context.state;
    if (s.Recording)
        return;
    s.Recording = true;
    bool started = false;
    try {
        const int format = m_options.RecordFormat();
        // Has to run before NextPath: it sets OutputExtension, which becomes the extension of the
        // file name. A format outside 0 to 3 leaves the encoder and the extension as they were.
        if (ConfigureEncoder && format >= 0 && format <= 3)
            ConfigureEncoder(format);
        // An empty folder setting is no folder: the converter's default stands in.
        QString folder = m_context.settings ? m_context.settings->ReadString(QStringLiteral("video"), QStringLiteral("path"),
                                                                             Tfm_settingPaths::OutputDefaultFolder())
                                            : QString();
        if (folder.trimmed().isEmpty())
            folder = Tfm_settingPaths::OutputDefaultFolder();
        if (!QDir(folder).exists())
            QDir().mkdir(folder);
        s.RecordingFolder = Tfm_settingPaths::WithTrailingSeparator(folder);
        RecordingPath = NextPath(m_radio.Lstatus->text());
        // Read after NextPath, which may just have put "temp" into an empty label. OnTitleChanged
        // compares new titles with this one.
        m_fileTitle = m_radio.Lstatus->text();
        // A title left from an earlier run would otherwise name the first split of this one.
        m_titlesDue.clear();
        RecordingTime = kZeroTime;
        started = m_recorder.Start(RecordingPath, Notes());
    } catch (...) {
        // Nothing runs, so nothing holds the flag.
        s.Recording = false;
        throw;
    }
    // A refused start returns false instead of throwing. It takes the ordinary end, which lowers
    // the flag and lets FinishFile discard an output that holds no audio.
    if (!started)
        EndRecording(QStringLiteral("The recording device could not be started."));
}

// Handed to the recorder with each new file. AddRecovered looks up the same two keys, "title" and
// "genre", so a key renamed here must be renamed there.
QMap<QString, QString> RecordingPane::Notes() const {
    return {{QStringLiteral("title"), m_radio.Lstatus->text()}, {QStringLiteral("genre"), GenreText()}};
}

void RecordingPane::StopForExit() {
    m_exiting = true;
    if (m_context.state.Recording)
        EndRecording(QString());
}

void RecordingPane::Tell(const QString &text) {
    // While the program ends nobody is left to press Ok, and a box would hold the exit up.
    if (m_exiting) {
        fprintf(stderr, "%s\n", qPrintable(text));
        return;
    }
    if (Notice)
        Notice(text);
}

// One command with two meanings: while a recording runs the station plays on, and only a second
// call stops the stream. The schedule's StopRecording comes through here too.
void RecordingPane::StopRecordingOrRadio() {
    if (m_context.state.Recording) {
        EndRecording(QString());
        return;
    }
    m_radio.StopStation();
}

void RecordingPane::EndRecording(const QString &failure) {
    AppState &s = m_context.state;
    // Stopping comes first: it yields the frames, length and error of the file, on which the steps
    // below depend. The flag goes down before FinishFile, so whatever that sets off finds no
    // recording running.
    const Recorder::Finished done = m_recorder.Stop();
    s.Recording = false;
    // The caller's reason wins over the recorder's own error. With both empty this is an ordinary
    // stop and no message is shown.
    const QString problem = failure.isEmpty() ? done.error : failure;
    // Split files hold their own title's audio; a title heard after the last split has not
    // reached the file.
    const QString kept =
        FinishFile(done, SplitAtNewTitle() && s.StationPlaying ? m_fileTitle : m_radio.Lstatus->text(), false);
    m_titlesDue.clear();
    // RecordingPath takes the name Commit returned rather than the one asked for. When nothing was
    // kept, path and time keep their last values.
    if (!kept.isEmpty()) {
        RecordingPath = kept;
        RecordingTime = RecordingName::FormatTime(done.ms);
    }
    if (problem.isEmpty())
        return;
    if (kept.isEmpty() && done.output)
        Tell(QStringLiteral("The recording stopped: %1\nNothing was recorded, so no file was kept.").arg(problem));
    else if (!kept.isEmpty())
        Tell(QStringLiteral("The recording stopped: %1\nThe %2 recorded until then are in %3.")
                 .arg(problem, RecordingName::FormatTime(done.ms), QDir::toNativeSeparators(kept)));
    else
        Tell(QStringLiteral("The recording stopped: %1").arg(problem));
}

// Takes one closed file from its temporary path to its final name and into the list. `split` means
// the recording goes on in another file: the row is then added in any view, the folder stays
// closed and the time display is left alone. Errors of tagging, naming and the library are told
// here and not passed on.
QString RecordingPane::FinishFile(const Recorder::Finished &done, const QString &title, bool split) {
    AppState &s = m_context.state;
    if (done.path.isEmpty() || !done.output)
        return QString();
    if (done.frames <= 0) {
        done.output->Discard(); // holds no audio: nothing to keep or list
        return QString();
    }
    const QString genre = m_radio.egenre->text().isEmpty() ? QStringLiteral("Other") : m_radio.egenre->text();
    if (done.error.isEmpty()) { // a disk that refused the audio refuses tags too
        try {
            // Tags go into the temporary file, before Commit, so the file is complete when it
            // appears under its final name. If they fail, the reason is told and the audio is
            // still committed.
            TagRecording(done.output->TempPath(), title, genre);
        } catch (const TunviraError &e) {
            Tell(e.Message());
        }
    }
    QString path;
    try {
        path = done.output->Commit();
    } catch (const TunviraError &e) {
        // A broadcast cannot be recorded again: the file stays, and the next start names it.
        done.output->Keep();
        Tell(QStringLiteral("%1\nThe recording is kept as %2.")
                 .arg(e.Message(), QDir::toNativeSeparators(done.output->TempPath())));
        return QString();
    }
    // Outside the radio view the list is not on screen, so the folder shows the result. A split is
    // excluded, or the folder would open again with each new song.
    if (!split && s.CurrentView != View::Radio) {
        if (OpenFolder && !m_exiting)
            OpenFolder(s.RecordingFolder);
    } else {
        if (s.RecordingsListConcealed)
            m_radio.ShowConceal();
        // Fills the field itself and not just the row, so the names and notes of later recordings
        // read "Other" too.
        if (m_radio.egenre->text().isEmpty())
            m_radio.egenre->setText(QStringLiteral("Other"));
        auto *item = new QTreeWidgetItem(m_radio.LV_R);
        item->setText(kTitleColumn, QFileInfo(path).fileName());
        item->setText(kGenreColumn, m_radio.egenre->text());
        item->setText(kTimeColumn, RecordingName::FormatTime(done.ms));
        item->setText(kPathColumn, path);
        // The list allows several selected rows. Without the clear, rows chosen earlier could stay
        // selected beside the new one, and "Del file" would take them along.
        m_radio.LV_R->clearSelection();
        m_radio.LV_R->setCurrentItem(item);
        if (!split)
            SharedCommands::Run([&] { m_context.commands.SetTimeDisplay(kZeroTime); });
    }
    // Comes after the commit because the library stores the final path. A failure here is told,
    // but the path is still returned, as the recording itself was kept.
    if (AddRecordingsToLibrary()) {
        try {
            AddToLibrary(path);
        } catch (const TunviraError &e) {
            Tell(e.Message());
        }
    }
    return path;
}

void RecordingPane::AddRecovered(const QList<OutputFile::Recovered> &recovered) {
    for (const OutputFile::Recovered &r : recovered) {
        const QString genre = r.notes.value(QStringLiteral("genre")).isEmpty() ? QStringLiteral("Other")
                                                                               : r.notes.value(QStringLiteral("genre"));
        try {
            TagRecording(r.path, r.notes.value(QStringLiteral("title")), genre);
        } catch (const TunviraError &) {
            // A file cut mid-frame may refuse tags; it still plays and is listed.
        }
        // No frame count exists for a recovered file, so its length is read back from the file. If
        // that fails, ms stays 0 and the row shows 00:00:00.
        qint64 ms = 0;
        try {
            m_info->ReadFrom(r.path);
            ms = m_info->GetDuration();
        } catch (const TunviraError &) {
        }
        if (m_context.state.RecordingsListConcealed)
            m_radio.ShowConceal();
        auto *item = new QTreeWidgetItem(m_radio.LV_R);
        item->setText(kTitleColumn, QFileInfo(r.path).fileName());
        item->setText(kGenreColumn, genre);
        item->setText(kTimeColumn, RecordingName::FormatTime(ms));
        item->setText(kPathColumn, r.path);
    }
}

// Writes through the component the tag editor uses, so the texts held there are replaced. A failed
// write is left to the callers: FinishFile tells it, AddRecovered ignores it.
void RecordingPane::TagRecording(const QString &path, const QString &title, const QString &genre) {
    // The tag editor's component writes with the tag version chosen there last. It still holds
    // the texts of the file it showed; they do not belong in a recording.
    AudioInformation2 &info = *m_library.TagEditor().AudioInformation1;
    info.ClearTags();
    info.infoTitle = title;
    info.infoGenreS = genre.isEmpty() ? QStringLiteral("Other") : genre;
    info.WriteTo(path);
}

// Adds the file to an existing library only: without a data folder or music.dat it returns and
// creates nothing.
void RecordingPane::AddToLibrary(const QString &path) {
    const QString music = m_context.state.DataFolder + QStringLiteral("music.dat");
    if (m_context.state.DataFolder.isEmpty() || !QFileInfo::exists(music))
        return;
    // Lower case and with its dot, as TrackBuilder is asked for it: "Song.MP3" gives ".mp3".
    const QString extension = QLatin1Char('.') + QFileInfo(path).suffix().toLower();
    if (!TrackBuilder::Supported(extension))
        return;
    const TrackRecord record = TrackBuilder::BuildTrackRecord(path, extension, *m_info);
    // The tree gets its artist and album only when the track was really appended, so a path
    // already in the library changes nothing.
    if (TrackFile::AppendTrackIfAbsent(music, record)) {
        LibraryTree::AddArtistNode(m_library.LibraryTree(), record.Artist);
        LibraryTree::AddAlbumNode(m_library.LibraryTree(), record.Album);
    }
}

// Queues a split for a new stream title. It needs a running recording, a playing station and the
// split option; the file itself changes later, in OnSplitDue.
void RecordingPane::OnTitleChanged(const QString &title, qint64 heardAt) {
    AppState &s = m_context.state;
    if (!s.Recording || !s.StationPlaying || !SplitAtNewTitle())
        return;
    // Compared with the newest title known, not just with that of the file. With A in the file and
    // B queued, another B is ignored, but an A is queued, so the songs A, B, A give three files.
    if (title == (m_titlesDue.isEmpty() ? m_fileTitle : m_titlesDue.last()))
        return;
    // The title arrives as its audio is mixed; the capture still holds up to a block of the
    // previous song, so the file changes where the capture reaches that frame.
    const qint64 at = heardAt < 0 ? -1 : m_recorder.FrameOfMixerPosition(heardAt);
    // Queued before SplitAt: were the split reported during that call, OnSplitDue would find the
    // queue empty and return. An unknown position (heardAt -1) passes through as -1 and is raised
    // to frame 0.
    m_titlesDue << title;
    m_recorder.SplitAt(std::max<qint64>(at, 0));
}

// Each SplitDue takes one title from the front, so titles and splits pair up in the order they
// were heard. The queue is empty when the signal arrives after EndRecording cleared it.
void RecordingPane::OnSplitDue() {
    if (m_titlesDue.isEmpty())
        return;
    const QString title = m_titlesDue.takeFirst();
    // Kept before m_fileTitle moves on: the file now closing holds the previous song and must be
    // tagged with that title.
    const QString previousTitle = m_fileTitle;
    const QString next = NextPath(title);
    QString failure;
    const Recorder::Finished done = m_recorder.SwitchTo(next, &failure, Notes());
    // If the next file could not be begun, path and title stay those of the old one.
    if (failure.isEmpty()) {
        RecordingPath = next;
        m_fileTitle = title;
    }
    FinishFile(done, previousTitle, true);
    // A file that could not be finished or begun ends the recording with the reason.
    const QString problem = done.error.isEmpty() ? failure : done.error;
    if (!problem.isEmpty())
        EndRecording(problem);
}

// ---- Recordings list -----------------------------------------------------------------------

int RecordingPane::PlayingRow() const {
    // -1 stands for no row: no player active, no way to ask for its file, or a playing file that
    // is not listed.
    if (!m_context.state.PlayerActive || !m_context.commands.PlayingFilePath)
        return -1;
    const QString playing = m_context.commands.PlayingFilePath();
    for (int i = 0; i < m_radio.LV_R->topLevelItemCount(); ++i)
        if (m_radio.LV_R->topLevelItem(i)->text(kPathColumn) == playing)
            return i;
    return -1;
}

// When the player plays a file that is not in this list, PlayingRow gives -1 and all rows turn
// white.
QColor RecordingPane::RowColour(int row) const {
    if (!m_context.state.PlayerActive)
        return QColor();
    return row == PlayingRow() ? kSkyBlue : QColor(Qt::white);
}

// Stops the player before starting the new row. The current row must also be selected, because a
// row can stay current after its selection was cleared. The repaint at the end makes the delegate
// ask for the colours again.
void RecordingPane::LV_RDblClick() {
    if (m_context.state.PlayerActive)
        m_library.StopPlayback();
    if (m_radio.LV_R->currentItem() && m_radio.LV_R->currentItem()->isSelected())
        m_library.PlayRecording();
    m_radio.LV_R->viewport()->update();
}

void RecordingPane::LV_RClick() {
    QTreeWidget *list = m_radio.LV_R;
    // A click on the empty area clears the selection. It goes back to the playing row, or to the
    // first row when none plays, so the play command has a row to work on.
    if (list->topLevelItemCount() > 0 && list->selectedItems().isEmpty()) {
        const int playing = PlayingRow();
        list->setCurrentItem(list->topLevelItem(playing >= 0 ? playing : 0));
    }
    // The skin's play button now plays recordings in the radio view.
    m_context.state.StationListActive = false;
}

// Runs at the press, before LV_RClick at the release. It falls back to the playing row only; the
// first row is left to the release.
void RecordingPane::LV_RMouseDown(Qt::MouseButton button) {
    QTreeWidget *list = m_radio.LV_R;
    if (list->topLevelItemCount() == 0)
        return;
    if (list->selectedItems().isEmpty()) {
        const int playing = PlayingRow();
        if (playing >= 0)
            list->setCurrentItem(list->topLevelItem(playing));
    }
    // A right click selects the current row, so that "Del file", which works on the selection, and
    // "Id3 Info", which works on the current row, mean the same one.
    if (button == Qt::RightButton && list->currentItem())
        list->currentItem()->setSelected(true);
}

void RecordingPane::DelFile() {
    // selectedItems returns a list of its own, so deleting an item, which also takes it out of the
    // tree, does not disturb the loop.
    for (QTreeWidgetItem *item : m_radio.LV_R->selectedItems())
        delete item;
}

void RecordingPane::ShowTagEditor() {
    const QTreeWidgetItem *item = m_radio.LV_R->currentItem();
    if (item)
        m_library.TagEditor().ShowFor(item->text(kPathColumn));
}

// ---- Timer: shutdown and schedule ----------------------------------------------------------

ScheduleSettings RecordingPane::CurrentSchedule() const {
    // Built anew at each tick, so a change in the dialog counts from the next second without being
    // applied first.
    ScheduleSettings settings;
    settings.mode = m_context.state.ScheduleMode;
    settings.day = m_options.date_time->date();
    // The three arrays run in parallel: index k must name the check box, begin and end of the same
    // window.
    QCheckBox *boxes[] = {m_options.cb_rec1, m_options.cb_rec2, m_options.cb_rec3};
    QTimeEdit *begins[] = {m_options.Begintime1, m_options.begintime2, m_options.begintime3};
    QTimeEdit *ends[] = {m_options.endtime1, m_options.endtime2, m_options.endtime3};
    for (int k = 0; k < 3; ++k)
        settings.windows[size_t(k)] = {boxes[k]->isChecked(), begins[k]->time(), ends[k]->time()};
    // The switch counts once stored; the time is the picker's.
    settings.shutdown = m_context.settings &&
                        m_context.settings->ReadBool(QStringLiteral("timeclose"), QStringLiteral("bclose"), false);
    settings.shutdownTime = m_options.dtpTime->time();
    return settings;
}

void RecordingPane::Timer1Tick() {
    const AppState &s = m_context.state;
    ScheduleConditions conditions;
    conditions.streamPaused = s.StationPlaying && s.StationPaused;
    conditions.busy = s.Converting || s.Ripping || s.CdPlaying;
    // The pane passes itself as the target, so starts, stops and the shutdown come back through
    // the overrides below while Tick is still running.
    m_schedule.Tick(CurrentSchedule(), conditions, Now(), *this);
}

bool RecordingPane::Recording() const { return m_context.state.Recording; }

bool RecordingPane::PlayerPlaying() const { return m_context.state.PlayerActive; }

void RecordingPane::StopPlayer() { m_library.StopPlayback(); }

void RecordingPane::Shutdown() {
    // Forced power-off ends this program with everything else; the recording is closed first
    // so its file is complete.
    if (m_context.state.Recording)
        StopRecordingOrRadio();
    // An empty answer means the request was accepted; an unset function gives the same and shows
    // nothing.
    const QString refusal = PowerOffComputer ? PowerOffComputer() : QString();
    if (!refusal.isEmpty() && Notice)
        Notice(QStringLiteral("The computer could not be switched off: %1").arg(refusal));
}
