#pragma once

#include "engines/suite/AudioFile2LameEnc.h"

#include <QString>
#include <lame/lame.h>
#include <utility>
#include <vector>

// Turns LAME-style option text into the operations AudioFile2LameEnc replays. Throws
// TunviraError naming the option when one is unknown, lacks its value or has a bad value.
std::vector<std::pair<AudioFile2LameEnc::Op, int>> ParseLameCommandLine(const QString &text);

// Replays the operations on a fresh LAME handle, before lame_init_params. Returns an empty
// text, or what LAME refused.
QString ApplyLameSettings(lame_t lame, const AudioFile2LameEnc::Settings &settings);
