#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Generated audio fixtures for tests: a sine tone as 16-bit PCM, written to WAV, and the same
// tone encoded to MP3/OGG/WMA/FLAC by the ffmpeg command-line tool (so a fixture never depends
// on the encoder under test). Lengths are in seconds or frames (one sample of every channel).
namespace ToneFixture {

// Interleaved signed 16-bit little-endian samples; channel c is the tone at
// frequency × (c + 1) so channels can be told apart.
QByteArray RenderTone(int sampleRate, int channels, qint64 frames, double frequency = 440.0,
                      double amplitude = 0.5);

// Writes a canonical 44-byte-header WAV file. Returns false when the file cannot be written.
bool WriteWav(const QString &path, int sampleRate, int channels, const QByteArray &pcm16);
bool WriteToneWav(const QString &path, int sampleRate, int channels, double seconds,
                  double frequency = 440.0);

// Encodes any input ffmpeg reads to `outPath`; the codec follows the extension (.mp3 libmp3lame,
// .ogg libvorbis, .wma wmav2, .flac, .wav pcm_s16le) unless extraArgs name one. Returns false
// (with the tool's output in *log when given) when ffmpeg fails or is missing.
bool EncodeWithFfmpeg(const QString &inPath, const QString &outPath,
                      const QStringList &extraArgs = {}, QString *log = nullptr);

// A tone in the format of outPath's extension: WAV directly, anything else through a temporary
// WAV beside it and ffmpeg.
bool MakeTone(const QString &outPath, int sampleRate, int channels, double seconds,
              double frequency = 440.0);

// Runs `ffprobe` on a file; true when it opens and finds an audio stream. The stream's
// sample rate, channels and duration (seconds) are returned through the pointers.
bool Probe(const QString &path, int *sampleRate = nullptr, int *channels = nullptr,
           double *seconds = nullptr, QString *log = nullptr);

bool ToolAvailable(const QString &program); // "ffmpeg", "ffprobe", "lame", ...

} // namespace ToneFixture
