#pragma once

#include <QString>

// The program-wide flags and indices. One instance, owned by Tfm_main and handed by reference
// to each subsystem; every flag is set and cleared by the subsystem that owns the activity.
// User-interface thread only.
enum class View { Radio, Library, Cd };

struct AppState {
    View CurrentView = View::Radio;

    // Shell
    bool Started = false;
    bool OpenedFromCommandLine = false;
    bool WindowShown = true;
    bool RecordingsListConcealed = true;

    // Radio
    bool StationPlaying = false;
    bool StationPaused = false;
    bool StationListActive = false;
    QString CurrentStationTitle; // stream title of the playing station

    // Library player
    bool PlayerActive = false;
    bool PlayerPaused = false;
    bool SeekDragging = false;
    qint64 PlaybackPosition = 0; // samples
    QString CurrentNodeName;

    // CD
    bool CdPlaying = false;
    bool CdSeeking = false;

    // Recording, conversion, ripping
    bool Recording = false;
    bool Converting = false;
    bool Ripping = false;
    QString RecordingFolder;
    QString OutputExtension = QStringLiteral(".mp3");

    // Dialog hand-over values
    QString TagFilePath;
    QString ChosenFolder;
    bool FolderScanMode = false;
    int ScheduleMode = 0;

    QString DataFolder; // ends with '/'
    QString ProgramFolder; // ends without '/'

    // Conversion and ripping block the transport commands.
    bool Blocked() const { return Converting || Ripping; }
};
