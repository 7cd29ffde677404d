#pragma once

#include "engines/suite/TagFields.h"

#include <QString>

// Tags a WAV that has no ID3 chunk and at most one INFO list, lying before its audio (what
// our own encoder writes), by appending the chunks TagLib would write and patching the RIFF
// size. TagLib would first remove that list and so move every byte of audio behind it; here it
// becomes a JUNK chunk of the same size instead, and its other fields (the encoder's name)
// carry over into the new list just as TagLib keeps them. Returns false, having changed
// nothing, when the file is not of that shape; the caller then leaves it to TagLib. Throws
// TunviraError when a write fails.
bool AppendWavTags(const QString &path, const TagFields::Values &v);
