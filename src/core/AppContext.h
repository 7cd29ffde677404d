#pragma once

#include "core/AppState.h"
#include "core/SharedCommands.h"

class SettingsStore;

// What every subsystem pane is handed: the shared flags, the cross-subsystem commands and the
// settings store (null until the main window's first showing opens it).
struct AppContext {
    AppState state;
    SharedCommands commands;
    SettingsStore *settings = nullptr;
};
