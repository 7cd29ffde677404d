/*
 * Opens a file through FfmpegInput, copies what its audio stream states into an AudioFacts and
 * composes a one-line description from the same values. The stream's own bit rate and duration are
 * preferred, with the container's as the fallback.
 */
#include "engines/suite/AudioFacts.h"

#include "engines/suite/FfmpegInput.h"

#include <algorithm>
#include <array>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

bool ReadAudioFacts(const QString &path, bool wav, AudioFacts *f) {
    *f = AudioFacts{};
    int stream = -1;
    QString error;
    AVFormatContext *fmt = FfmpegInput::OpenAudio(path, &stream, &error);
    if (!fmt)
        return false;
    const AVStream *st = fmt->streams[stream];
    const AVCodecParameters *par = st->codecpar;
    f->frequency = par->sample_rate;
    f->channels = par->ch_layout.nb_channels;
    // The container's rate covers the whole file; a negative one is clamped to 0.
    f->bitrate = int(par->bit_rate > 0 ? par->bit_rate : std::max<int64_t>(fmt->bit_rate, 0));
    // Stream durations count time_base ticks: 441000 ticks of 1/44100 s become 10000 ms. The
    // container's duration is in microseconds, hence the division by 1000. With neither known, it
    // stays 0.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        f->duration = av_rescale_q(st->duration, st->time_base, AVRational{1, 1000});
    else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        f->duration = fmt->duration / 1000;
    // Derived from whole milliseconds, so it is exact only to about 44 frames at 44100 Hz.
    f->samples = f->duration * f->frequency / 1000;
    // PCM keeps its own sample size; compressed audio is decoded to 16 bits.
    f->bitsPerSample = par->bits_per_coded_sample > 0 && par->bits_per_raw_sample >= 0 &&
                               avcodec_descriptor_get(par->codec_id) &&
                               (avcodec_descriptor_get(par->codec_id)->props & AV_CODEC_PROP_LOSSLESS)
                           ? par->bits_per_coded_sample
                           : par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : 16;
    // The tag list handed to FFmpeg must end with a null pointer. A codec absent from the RIFF
    // table gives 0.
    f->formatTag = int(par->codec_tag && wav
                           ? par->codec_tag
                           : av_codec_get_tag(std::array{avformat_get_riff_audio_tags(), (const AVCodecTag *)nullptr}.data(),
                                              par->codec_id));
    const AVCodecDescriptor *desc = avcodec_descriptor_get(par->codec_id);
    const QString channelText = f->channels == 1   ? QStringLiteral("Mono")
                                : f->channels == 2 ? QStringLiteral("Stereo")
                                                   : QStringLiteral("%1 channels").arg(f->channels);
    f->formatString = QStringLiteral("%1, %2 Hz, %3 kbps, %4")
                          .arg(desc ? QString::fromUtf8(desc->long_name) : QStringLiteral("Unknown"))
                          .arg(f->frequency)
                          .arg(f->bitrate / 1000)
                          .arg(channelText);
    avformat_close_input(&fmt);
    return true;
}
