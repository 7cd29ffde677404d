#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class AudioInformation2;

// Commands one subsystem runs in another, wired by Tfm_main at start-up, so subsystems
// never include each other's windows. An unset command does nothing.
struct SharedCommands {
    std::function<void()> StopPlayback;          // library player
    std::function<void()> StopRecordingOrRadio;  // general stop: recording first, else station
    std::function<void()> StopCd;                // CD player
    std::function<void()> StopStation;           // radio stream
    std::function<void(const QString &)> OpenTagEditor;          // path
    std::function<void(const QString &)> AddCommandLineFile;     // path
    std::function<void()> ShowStationTreeClick;  // rerun the station tree click
    std::function<void()> ScanFolder;            // library folder scan (Rescan)
    std::function<void(const QStringList &)> AddFileList; // library: these files, as Add file adds its choice
    std::function<void(const QString &)> OpenRadioAddress; // radio entry panel shown with this address
    std::function<QString()> StreamTitle;        // current stream title, empty when none
    std::function<void(const QString &)> SetTimeDisplay; // skin "labtime"
    std::function<void(int)> SetSeekBar;         // skin "bar", 0..7500
    std::function<void(const QString &)> SetTrayTip;
    std::function<QString()> PlayingFilePath;    // full path of the local track playing, empty when none
    std::function<QString()> PlayingCdTrackText; // first sub-item of the playing CD row
    std::function<void()> ShowOptions;           // Options dialog where it last stood, not blocking
    std::function<void(int, const QString &)> SearchLibrary; // search panel in the library view: mode 0 genre, 1 title; text
    std::function<void(const QString &)> SelectLibraryNode;  // Reset in the library view: select the tv2 node with this text and run its click
    std::function<void()> CheckOggSettings;      // OGG check on the recorder's file object
    std::function<int()> SeekBarPosition;        // skin "bar" position, 0..7500
    std::function<QString()> SelectedRecordingPath; // path of the selected row of LV_R, empty when none
    // The tag editor's component: converted, ripped and recorded files are tagged through it,
    // so the tag version chosen there applies to them too. Owned by the tag editor.
    std::function<AudioInformation2 *()> TagComponent;

    static void Run(const std::function<void()> &f) {
        if (f)
            f();
    }
};
