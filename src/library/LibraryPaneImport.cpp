/*
 * Brings files into the library from the file dialog, a folder scan or the command line.
 * LibraryImport stores the records and extends the tree, and the pane then saves the tree. For
 * chosen and command-line files it also adds rows, writes the queue from those rows and starts
 * playback at the first one; a scan only stores. The order matters, because the queue file is
 * written from the list and StartQueue plays what the list holds.
 */
#include "library/LibraryPane.h"

#include "core/TextTreeModel.h"
#include "core/UserFolders.h"
#include "dialogs/Tfm_dir.h"
#include "library/LibraryImport.h"
#include "library/LibraryQueries.h"
#include "library/TrackBuilder.h"
#include "library/TrackFile.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTreeView>
#include <QTreeWidget>
#include <optional>

// The adding commands of the library view: the files go in through LibraryImport, the pane
// shows them and starts the queue.

using LibraryQueries::kNowPlaying;

void LibraryPane::WriteQueue() { LibraryImport::WriteQueue(m_context.state.DataFolder, ListRecords()); }

void LibraryPane::AddFiles() {
    // The folder of the last successful choice is offered again; without settings, or before a
    // first choice, it is the music folder.
    const QString folder = m_context.settings ? m_context.settings->ReadString(QStringLiteral("File Manager"),
                                                                              QStringLiteral("add path"), MusicFolder())
                                              : MusicFolder();
    const QStringList files =
        ChooseFilesForTest
            ? ChooseFilesForTest(folder)
            : QFileDialog::getOpenFileNames(m_surface, QString(), folder,
                                            QStringLiteral("All Supported Files (*.mp3 *.wav *.wma *.ogg *.flac *.m4a *.opus);;"
                                                           "MP3 Files(*.mp3) (*.mp3);;WAV Files(*.wav) (*.wav);;"
                                                           "WMA Files(*.wma) (*.wma);;OGG Files(*.ogg) (*.ogg);;"
                                                           "FLAC Files(*.flac) (*.flac);;M4A Files(*.m4a) (*.m4a);;"
                                                           "Opus Files(*.opus) (*.opus)"));
    // Names that are not valid UTF-8 never show in the dialog; the user is told where they went.
    const QString shownFolder = files.isEmpty() ? folder : QFileInfo(files.first()).absolutePath();
    // Done before the return for an empty choice: in a folder where such names are all there is,
    // the user can only cancel, and still learns why the dialog looked empty.
    if (const QStringList unshown = TrackBuilder::UnshownAudioNames(shownFolder); !unshown.isEmpty())
        Notice(QStringLiteral("These files in \"%1\" have names that are not UTF-8 text, so the file dialog "
                              "cannot show them; Rescan of the folder adds them:\n%2")
                   .arg(QDir::toNativeSeparators(shownFolder), unshown.join(QLatin1Char('\n'))));
    if (files.isEmpty())
        return;
    if (m_context.settings)
        m_context.settings->WriteString(QStringLiteral("File Manager"), QStringLiteral("add path"),
                                        QFileInfo(files.first()).absolutePath());
    AddFileList(files);
}

// Under "Now Playing" the files join the rows already there; under another node they begin a new
// queue. Playback starts at row 0 either way, so with 5 queued tracks and 2 new ones the first of
// the 7 plays.
void LibraryPane::AddFileList(const QStringList &files) {
    AppState &s = m_context.state;
    if (files.isEmpty())
        return;
    if (s.CurrentNodeName != kNowPlaying) {
        lv2->clear();
        QFile::remove(DataFile(QStringLiteral("tp.dat")));
        // An index held for the removed tp.dat would describe records that are gone, so it is
        // dropped together with the file.
        TrackFile::InvalidateIndex(DataFile(QStringLiteral("tp.dat")));
    }
    const LibraryImport::AddResult added =
        LibraryImport::AddFiles(files, s.DataFolder, *m_tree, *m_info);
    // The new nodes are saved now: a crash before the close must not leave records whose
    // artist and album nodes exist nowhere.
    if (!added.Added.isEmpty())
        SaveTree();
    for (const TrackRecord &record : added.Added)
        AddRow(record);
    // Must follow the AddRow loop, since WriteQueue takes its records from the list.
    if (!added.Added.isEmpty())
        WriteQueue();
    if (!added.Skipped.isEmpty())
        Notice(QStringLiteral("These files could not be added:\n") + added.Skipped.join(QLatin1Char('\n')));
    // If the list was cleared and no file could be added, it is empty here and StartQueue returns
    // without playing.
    StartQueue(true);
}

void LibraryPane::ScanFolder() {
    AppState &s = m_context.state;
    if (ChooseFolderForTest) {
        s.FolderScanMode = true;
        s.ChosenFolder = ChooseFolderForTest();
    } else {
        Tfm_dir &browser = FolderBrowser();
        browser.PrepareForScan(m_surface ? m_surface->window() : nullptr);
        browser.exec();
    }
    // The browser's result is read from the shared state, not from exec's return value. An empty
    // folder means there is nothing to scan.
    const QString folder = s.ChosenFolder;
    if (folder.isEmpty())
        return;
    if (LibraryImport::ScanFolder(folder, s.DataFolder, *m_tree, *m_info) > 0)
        SaveTree();
}

// Leaves the tree selection as it is. A file that gives no record adds no row, yet the queue is
// still written and started from the rows present.
void LibraryPane::AddCommandLineFile(const QString &path) {
    if (const std::optional<TrackRecord> record =
            LibraryImport::AddFile(path, m_context.state.DataFolder, *m_tree, *m_info)) {
        SaveTree();
        AddRow(*record);
    }
    WriteQueue();
    StartQueue(false);
}

void LibraryPane::StartQueue(bool selectQueueNode) {
    AppState &s = m_context.state;
    if (lv2->topLevelItemCount() == 0)
        return;
    if (s.StationPlaying)
        SharedCommands::Run(m_context.commands.StopRecordingOrRadio);
    if (s.PlayerActive)
        StopPlayback();
    // Set after StopPlayback, which clears the flag.
    s.PlayerActive = true;
    m_nowPlayingIsQueue = true;
    m_currentTrackIndex = 0;
    if (selectQueueNode) {
        m_queueNodeName = kNowPlaying;
        tv2->setCurrentIndex(m_tree->FindNodeByText(kNowPlaying));
        // AddFileList tests this name, so from now on added files extend the queue rather than
        // replace it.
        s.CurrentNodeName = kNowPlaying;
    }
    // The selection must match the track being started: when a start fails, StartCurrent takes the
    // row to remove from the selection.
    SelectRow(0);
    m_currentFile = lv2->topLevelItem(0)->text(kPathColumn);
    m_playingRecording = false;
    StartCurrent(false, true);
}
