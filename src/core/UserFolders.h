#pragma once

#include <QString>

// The user's music folder (XDG_MUSIC_DIR, else ~/Music) when it exists, else the home folder:
// where choosing audio files starts when no folder was chosen before.
QString MusicFolder();
