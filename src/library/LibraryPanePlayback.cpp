/*
 * Decides which file the player runs and keeps the shared state, the seek bar, the time display
 * and the now-playing information in line with it. The commands choose a list row or a recording,
 * set m_currentFile and its companions, and hand over to StartCurrent, which also deals with
 * failed starts. m_currentTrackIndex is the place in the list that stepping counts from, and
 * m_playingRecording tells whether the file comes from outside the list. Changing tracks goes
 * through StopPlayback first, because it clears PlayerActive, which the command then sets again.
 */
#include "library/LibraryPane.h"

#include "core/TextTreeModel.h"
#include "core/TunviraError.h"
#include "library/LibraryEditing.h"
#include "library/LibraryQueries.h"
#include "library/TrackFile.h"
#include "library/TrackPlayer.h"

#include <QFileInfo>
#include <QTreeView>
#include <QTreeWidget>
#include <optional>

// The library view's side of its player: which file plays, the queue's order, the seek bar
// and time display, and what the main window shows as playing.

using LibraryQueries::kNowPlaying;

// The main window's bar has the say when it is connected; m_bar is the last position known here
// and stands in without it.
int LibraryPane::BarPosition() const {
    return m_context.commands.SeekBarPosition ? m_context.commands.SeekBarPosition() : m_bar;
}

void LibraryPane::SetBar(int position) {
    m_bar = position;
    if (m_context.commands.SetSeekBar)
        m_context.commands.SetSeekBar(position);
}

void LibraryPane::SetTime(const QString &text) {
    if (m_context.commands.SetTimeDisplay)
        m_context.commands.SetTimeDisplay(text);
}

// Starts m_currentFile and, when a library track fails, tries further rows in `direction`. The
// caller must already have set PlayerActive, the index, the file and the selection, since the
// failure path reads them. A recording that fails is only reported.
void LibraryPane::StartCurrent(bool fromBar, bool deleteOnFailure, int direction) {
    AppState &s = m_context.state;
    for (;;) {
        try {
            const QTreeWidgetItem *item = m_playingRecording ? nullptr : lv2->topLevelItem(m_currentTrackIndex);
            // The list may have been refilled since the track was chosen, so the row's key is
            // passed on only if that row still shows the current file; otherwise the key stays
            // empty.
            const QByteArray stored = item && item->text(kPathColumn) == m_currentFile ? KeyOfRow(item) : QByteArray();
            m_player->StartTrack(m_currentFile, fromBar ? BarPosition() : 0, stored);
            s.PlaybackPosition = m_player->StartOffset();
            lv2->viewport()->update();
            ShowPlayingTrack();
            return;
        } catch (const TunviraError &e) {
            s.PlayerActive = false;
            s.PlayerPaused = false;
            m_context.nowPlaying.Clear(PlaySource::Track);
            lv2->viewport()->update();
            // Every road to a failed start says why; a record goes only with its file.
            const int row = SelectedRow();
            if (m_playingRecording) {
                Notice(e.Message());
                return;
            }
            bool removed = false;
            // Read before DeleteSelected, which destroys the row the key comes from.
            const QByteArray key = row >= 0 ? KeyOfRow(lv2->topLevelItem(row)) : QByteArray();
            // The record is kept if the caller did not allow removal, if no row is selected, or if
            // the file still exists and merely cannot be played.
            if (!deleteOnFailure || row < 0 || LibraryEditing::StoredFileExists(key)) {
                Notice(e.Message());
            } else {
                const QString path = m_currentFile;
                std::optional<TunviraError> failure;
                try {
                    DeleteSelected();
                    // DeleteSelected picks the record file by the selected tree node: under
                    // "Favorites" it is fav.dat, under "Now Playing" none. This call takes the
                    // track out of music.dat in those cases too.
                    LibraryEditing::RemoveTracks(m_context.state.DataFolder, QStringLiteral("music.dat"), {key});
                } catch (const TunviraError &removeError) {
                    failure = removeError;
                }
                Notice(QStringLiteral("\"%1\" no longer exists; it was removed from the library.").arg(path));
                if (failure)
                    throw *failure;
                removed = true;
            }
            // One track that cannot start does not end the list: the next one is tried, in the
            // direction the list was going, until one starts or the list ends.
            const int next = removed && direction > 0 ? m_currentTrackIndex : m_currentTrackIndex + direction;
            if (next < 0 || next >= lv2->topLevelItemCount())
                return;
            // The failure cleared this flag; the next attempt needs it set again.
            s.PlayerActive = true;
            m_currentTrackIndex = next;
            SelectRow(next);
            m_currentFile = lv2->topLevelItem(next)->text(kPathColumn);
            // The bar position belonged to the track that failed, so the next one starts at its
            // beginning.
            fromBar = false;
        }
    }
}

// Needs a started track, because the duration is asked of the player. The row's texts are used
// only while it still shows the playing file; for a recording or a changed list the title comes
// from the file name, "a.b.mp3" giving "a.b".
void LibraryPane::ShowPlayingTrack() {
    QString title, artist, album;
    const QTreeWidgetItem *row = lv2->topLevelItem(m_currentTrackIndex);
    if (!m_playingRecording && row && row->text(kPathColumn) == m_currentFile) {
        title = row->text(0).trimmed();
        artist = row->text(1).trimmed();
        album = row->text(2).trimmed();
    }
    if (title.isEmpty())
        title = QFileInfo(m_currentFile).completeBaseName();
    m_context.nowPlaying.Show(PlaySource::Track, title, artist, m_player->DurationMs(), album, m_currentFile);
    m_context.nowPlaying.SetPaused(PlaySource::Track, m_context.state.PlayerPaused);
}

void LibraryPane::PlayPause() {
    AppState &s = m_context.state;
    // In the radio view the button belongs to the selected recording, so the library list is left
    // alone.
    if (s.CurrentView == View::Radio && !m_autoAdvance) {
        PlayRecording();
        return;
    }
    if (s.StationPlaying)
        SharedCommands::Run(m_context.commands.StopRecordingOrRadio);
    if (s.CdPlaying)
        SharedCommands::Run(m_context.commands.StopCd);
    if (s.CurrentView == View::Library && !m_autoAdvance) {
        m_queueNodeName = m_tree->Text(SelectedNode());
        if (m_queueNodeName != kNowPlaying)
            m_nowPlayingIsQueue = false;
    }
    m_autoAdvance = false;
    if (lv2->topLevelItemCount() == 0)
        return;
    // With nothing selected the current track is taken if its index still fits the list, otherwise
    // the first row.
    if (SelectedRow() < 0)
        SelectRow(s.PlayerActive && m_currentTrackIndex >= 0 && m_currentTrackIndex < lv2->topLevelItemCount()
                      ? m_currentTrackIndex
                      : 0);
    // Stepping counts from here, even when the press only pauses a track that was started from
    // another row.
    m_currentTrackIndex = SelectedRow();
    lv2->viewport()->update();
    m_player->SetStartFromBar(BarPosition());
    if (s.PlayerActive && !s.PlayerPaused && !m_playingRecording) {
        m_player->Pause();
        s.PlayerPaused = true;
        m_context.nowPlaying.SetPaused(PlaySource::Track, true);
    } else if (s.PlayerActive && s.PlayerPaused && !m_playingRecording) {
        m_player->Resume();
        s.PlayerPaused = false;
        m_context.nowPlaying.SetPaused(PlaySource::Track, false);
    } else {
        // Reached when nothing plays or when a recording does. The recording is stopped first, and
        // the selected library track starts from the bar's position.
        if (s.PlayerActive)
            StopPlayback();
        s.PlayerActive = true;
        m_playingRecording = false;
        m_currentFile = lv2->topLevelItem(m_currentTrackIndex)->text(kPathColumn);
        StartCurrent(true, true);
    }
}

void LibraryPane::PlayRecording() {
    AppState &s = m_context.state;
    const QString path =
        m_context.commands.SelectedRecordingPath ? m_context.commands.SelectedRecordingPath() : QString();
    if (path.isEmpty())
        return;
    if (s.StationPlaying)
        SharedCommands::Run(m_context.commands.StopRecordingOrRadio);
    if (s.CdPlaying)
        SharedCommands::Run(m_context.commands.StopCd);
    // Pressing again on the same recording toggles the pause; a different path falls through and
    // replaces what is playing.
    if (s.PlayerActive && m_playingRecording && path == m_currentFile) {
        m_player->SetStartFromBar(BarPosition());
        if (s.PlayerPaused)
            m_player->Resume();
        else
            m_player->Pause();
        s.PlayerPaused = !s.PlayerPaused;
        m_context.nowPlaying.SetPaused(PlaySource::Track, s.PlayerPaused);
        return;
    }
    if (s.PlayerActive)
        StopPlayback();
    s.PlayerActive = true;
    m_playingRecording = true;
    m_currentFile = path;
    // No removal on failure: a recording has no library record to take away.
    StartCurrent(true, false);
}

// Leaves m_currentTrackIndex, m_currentFile and m_playingRecording as they were. StepTrack relies
// on this when it computes its target after stopping.
void LibraryPane::StopPlayback() {
    AppState &s = m_context.state;
    m_player->Stop();
    s.PlayerActive = false;
    s.PlayerPaused = false;
    s.SeekDragging = false;
    s.PlaybackPosition = 0;
    SetBar(0);
    lv2->viewport()->update();
    SetTime(QStringLiteral("00:00:00"));
    m_context.nowPlaying.Clear(PlaySource::Track);
}

void LibraryPane::StepTrack(int delta) {
    AppState &s = m_context.state;
    const int count = lv2->topLevelItemCount();
    if (!s.PlayerActive) {
        // While stopped, stepping only moves the selection. From row 0 a step back stays at 0, and
        // with no selection (-1) a step forward gives 0.
        const int target = std::max(0, SelectedRow() + delta);
        if (target < count) {
            m_currentTrackIndex = target;
            SelectRow(target);
        }
        return;
    }
    StopPlayback();
    // A step back from the first track gives 0 again, so that track restarts.
    int target = std::max(0, m_currentTrackIndex + delta);
    if (target >= count) {
        // Past the last item: nothing plays and the index stays on the last one.
        m_currentTrackIndex = std::max(0, count - 1);
        return;
    }
    s.PlayerActive = true;
    m_currentTrackIndex = target;
    SelectRow(target);
    m_playingRecording = false;
    m_currentFile = lv2->topLevelItem(target)->text(kPathColumn);
    // StopPlayback has sent the bar to 0, so starting from the bar means starting at the
    // beginning. The sign of `delta` tells StartCurrent which way to go on if this track fails.
    StartCurrent(true, false, delta < 0 ? -1 : 1);
}

void LibraryPane::NextTrack() { StepTrack(+1); }
void LibraryPane::PreviousTrack() { StepTrack(-1); }

void LibraryPane::TrackEnded() {
    // A finished recording stops; a library track hands over to the next list item.
    if (m_playingRecording) {
        StopPlayback();
        return;
    }
    m_autoAdvance = true;
    try {
        // PlayerActive must still be set here, or StepTrack would only move the selection instead
        // of starting the next track.
        NextTrack();
    } catch (const TunviraError &e) {
        Notice(e.Message());
    }
    m_autoAdvance = false;
}

void LibraryPane::SeekPress(int barPosition) {
    AppState &s = m_context.state;
    if (s.CurrentView == View::Cd || !s.PlayerActive)
        return;
    s.SeekDragging = true;
    // Stored directly, not through SetBar, since the value comes from the bar itself.
    m_bar = barPosition;
    m_player->SeekPress(barPosition);
}

void LibraryPane::SeekRelease(int barPosition) {
    AppState &s = m_context.state;
    // Cleared before the check below, so a drag that ends after playback stopped or the view
    // changed does not leave the flag set.
    s.SeekDragging = false;
    if (s.CurrentView == View::Cd || !s.PlayerActive)
        return;
    m_bar = barPosition;
    m_player->SeekRelease(barPosition);
    s.PlaybackPosition = m_player->StartOffset();
    if (s.PlayerPaused) {
        m_player->Pause(); // a paused track stays paused at its new place
    }
    SetTime(QString());
}
