/*
 * Opens a local file with libavformat and picks the one audio stream to be read from it. OpenAudio
 * silences the library's log, opens the file, turns away unwanted formats, analyses the streams
 * and checks the chosen one's rate and channels. On success the caller owns the returned context
 * and must close it; on failure it gets null, with the reason in error if that was supplied.
 */
#include "engines/suite/FfmpegInput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace FfmpegInput {

// Runs once per process, so the variable is looked at only on the first call; any non-empty value
// leaves FFmpeg's log level alone.
void InitLogging() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (qEnvironmentVariableIsEmpty("TUNVIRA_FFMPEG_LOG"))
            av_log_set_level(AV_LOG_QUIET);
    });
}

QString ErrorText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

AVFormatContext *OpenAudio(const QString &path, int *streamIndex, QString *error) {
    InitLogging();
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return nullptr;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("The file %1 does not exist.").arg(QDir::toNativeSeparators(path)));
    if (!info.isFile())
        return fail(QStringLiteral("%1 is not a file.").arg(QDir::toNativeSeparators(path)));

    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    AVFormatContext *fmt = nullptr;
    // "file:" keeps a colon in the path from being read as a protocol name.
    const QByteArray url = "file:" + QFile::encodeName(info.absoluteFilePath());
    // A failed open frees the context itself, so that path has nothing to close; each later
    // failure closes it before returning.
    int r = avformat_open_input(&fmt, url.constData(), nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0)
        return fail(QStringLiteral("%1 is not an audio file that can be read (%2).")
                        .arg(QDir::toNativeSeparators(path), ErrorText(r)));

    static const char *const kRefused[] = {"hls", "concat", "dash", "image2", "tty", "ffmetadata",
                                           "sdp", "rtsp", "mpjpeg", "lrc", "srt"};
    // Compared before the streams are analysed, so a refused format is not read further.
    for (const char *name : kRefused) {
        if (qstrcmp(fmt->iformat->name, name) == 0) {
            avformat_close_input(&fmt);
            return fail(QStringLiteral("%1 is not an audio file.").arg(QDir::toNativeSeparators(path)));
        }
    }

    // Stream analysis is limited to 5 MiB and 5 seconds; the duration counts in AV_TIME_BASE
    // units.
    fmt->probesize = 5 << 20;
    fmt->max_analyze_duration = 5 * AV_TIME_BASE;
    r = avformat_find_stream_info(fmt, nullptr);
    if (r < 0) {
        avformat_close_input(&fmt);
        return fail(QStringLiteral("%1 could not be analysed (%2).")
                        .arg(QDir::toNativeSeparators(path), ErrorText(r)));
    }
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&fmt);
        return fail(QStringLiteral("%1 holds no audio.").arg(QDir::toNativeSeparators(path)));
    }
    const AVCodecParameters *par = fmt->streams[index]->codecpar;
    if (par->sample_rate <= 0 || par->sample_rate > 768000 || par->ch_layout.nb_channels <= 0 ||
        par->ch_layout.nb_channels > 64) {
        avformat_close_input(&fmt);
        return fail(QStringLiteral("%1 has an unusable audio format.").arg(QDir::toNativeSeparators(path)));
    }
    // The demuxer drops packets of the other streams, such as cover art, so the caller's reads
    // return only the chosen audio.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (int(i) != index)
            fmt->streams[i]->discard = AVDISCARD_ALL;
    if (streamIndex)
        *streamIndex = index;
    return fmt;
}

} // namespace FfmpegInput
