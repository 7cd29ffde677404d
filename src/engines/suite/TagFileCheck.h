#pragma once

#include <QString>

class QFile;

// The container checks made before TagLib sees a file: its own size fields must hold, so a
// forged header is refused with a message rather than trusted.
namespace TagFileCheck {

// Tag blocks larger than this are not handed to TagLib: no real tag needs it, and a forged
// size must not make the parser allocate or walk gigabytes.
constexpr qint64 kMaxTagBytes = 64LL << 20;
constexpr qint64 kMaxFileBytes = 8LL << 30;
constexpr int kMaxRiffChunks = 4096;

enum class Kind { Mp3, Wav, Ogg, Wma, Other };

// By the path's extension.
Kind KindOf(const QString &path);
// Reads `f` from its start; false means "do not parse".
bool Plausible(QFile &f, Kind kind);
// Throws TunviraError when the file is missing, cannot be opened or is not plausible.
void CheckFile(const QString &path, Kind kind);

} // namespace TagFileCheck
