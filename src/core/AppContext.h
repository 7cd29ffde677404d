#pragma once

#include "core/AppState.h"
#include "core/NowPlaying.h"
#include "core/SharedCommands.h"

class SettingsStore;
class LiveOptions;

// What every subsystem pane is handed: the shared flags, the cross-subsystem commands and the
// settings store (null until the main window's first showing opens it).
struct AppContext {
    AppState state;
    SharedCommands commands;
    // What plays, fed by each player; the main window shows it.
    NowPlaying nowPlaying;
    SettingsStore *settings = nullptr;
    // The Options dialog's controls read as live settings; set by Tfm_setting when created.
    LiveOptions *options = nullptr;
};
