#pragma once

#include <QByteArray>

// A block of audio as the components hand it around: signed 16-bit little-endian PCM,
// interleaved by channel, in the format of the object that made it. Empty marks the end.
// Whoever receives a block owns it (value semantics, so "releasing" is letting it go).
using AudioBlock = QByteArray;
