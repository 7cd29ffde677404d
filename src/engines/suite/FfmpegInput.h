#pragma once

#include <QString>

extern "C" {
#include <libavformat/avformat.h>
}

// Opening local files with FFmpeg for decoding or probing. Only the file protocol is allowed
// and demuxers that follow references to other files or addresses (playlists, concat lists)
// are refused, so a hostile file cannot make the reader open anything else.
namespace FfmpegInput {

// Opens `path` and finds its best audio stream. On success returns the context (the caller
// closes it with avformat_close_input) and the stream index; on failure returns null and a
// readable reason in *error.
AVFormatContext *OpenAudio(const QString &path, int *streamIndex, QString *error);

// FFmpeg's text for an error code.
QString ErrorText(int code);

// Quietens FFmpeg's console log once (a damaged file would otherwise flood stderr).
void InitLogging();

} // namespace FfmpegInput
