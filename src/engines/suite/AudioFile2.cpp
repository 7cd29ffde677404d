/*
 * Writes 16-bit PCM blocks to an audio file through a writer chosen by the path's extension, and
 * reads files back through an FfmpegReader. The format setters only store values; CreateForWriting
 * turns them into an opened writer, WriteData feeds it whole frames, and Close finishes the file
 * and syncs it to disk. Failures to open or create are left in the error state, while failed
 * writes and finishes also throw TunviraError. Setters must therefore come before the create call,
 * and Close after the last block.
 */
#include "engines/suite/AudioFile2.h"

#include "core/TunviraError.h"
#include "engines/suite/AudioFile2LameEnc.h"
#include "engines/suite/FfmpegReader.h"
#include "engines/suite/FfmpegWriter.h"
#include "engines/suite/Mp3Writer.h"
#include "engines/suite/OutputFormats.h"
#include "engines/suite/VorbisWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString Native(const QString &path) { return QDir::toNativeSeparators(path); }

} // namespace

struct AudioFile2::Impl {
    FfmpegReader reader;

    // Set only while a file is being written; IsOpen, GetSampleRate and GetChannels test it to
    // tell writing from idle.
    std::unique_ptr<AudioWriter> writer;
    QString path;
    int inRate = 0, inChannels = 0; // SetInputFormat; 0 = same as the output
    // While this is false, each create call overwrites inRate and inChannels with the output
    // format.
    bool inputFormatGiven = false;
    OutputFormats::WavFormat wav;
    OutputFormats::OggFormat ogg;
    int wmaProfile = 10;
    // The encoder object is not owned here. If it is destroyed first, this turns null and the MP3
    // writer is opened without settings.
    QPointer<AudioFile2LameEnc> mp3Settings;
    QByteArray partial; // bytes of an incomplete input frame

    int errorState = 0;
    QString errorText;
    bool booleanOption = false;

    void SetError(const QString &text) {
        errorState = 1;
        errorText = text;
    }

    // Drops the writer without finishing it. The leftover bytes go too, or they would shift the
    // samples of the next file.
    void AbandonWriter() {
        writer.reset();
        partial.clear();
    }

    // The output rate and channels of the configured format, for a path's extension.
    bool OutputFormat(const QString &ext, int *outRate, int *outChannels) const {
        if (ext == "wav") {
            // Sizes of 2 to 5 bits are fixed at 8000 Hz mono, whatever rate and channels
            // SetWaveFormat stored.
            const bool adpcm = wav.bits >= 2 && wav.bits <= 5;
            *outRate = adpcm ? 8000 : wav.rate;
            *outChannels = adpcm ? 1 : wav.channels;
        } else if (ext == "wma") {
            *outRate = OutputFormats::Wma(wmaProfile).rate;
            *outChannels = OutputFormats::Wma(wmaProfile).channels;
        } else if (ext == "ogg") {
            *outRate = ogg.rate;
            *outChannels = ogg.channels;
        } else if (ext == "mp3") {
            *outRate = 44100;
            *outChannels = 2;
        } else {
            return false;
        }
        return true;
    }

    // The writer for the extension, opened; null with the error set.
    std::unique_ptr<AudioWriter> OpenWriter(const QString &ext) {
        // Any extension not named here is taken as WAV, so OutputFormat has to reject unknown ones
        // first, as CreateForWriting does.
        if (ext == "mp3") {
            auto mp3 = std::make_unique<Mp3Writer>();
            if (mp3->Open(path, mp3Settings ? &mp3Settings->Values() : nullptr, inRate, inChannels))
                return mp3;
            SetError(mp3->ErrorText());
        } else if (ext == "ogg") {
            auto vorbis = std::make_unique<VorbisWriter>();
            if (vorbis->Open(path, OutputFormats::ToVorbis(ogg), inRate, inChannels))
                return vorbis;
            SetError(vorbis->ErrorText());
        } else {
            OutputFormats::FfmpegTarget target;
            QString error;
            if (ext == "wma") {
                target = OutputFormats::WmaTarget(wmaProfile);
            } else if (!OutputFormats::WavTarget(wav, &target, &error)) {
                SetError(error);
                return nullptr;
            }
            auto ffmpeg = std::make_unique<FfmpegWriter>();
            if (ffmpeg->Open(path, target, inRate, inChannels))
                return ffmpeg;
            SetError(ffmpeg->ErrorText());
        }
        return nullptr;
    }

    // Records the error and throws it, so both GetErrorState and a catching caller see the
    // failure. It does not drop the writer.
    void WriteFailed(const QString &what) {
        const QString text = QStringLiteral("Writing %1 failed: %2").arg(Native(path), what);
        SetError(text);
        throw TunviraError(text);
    }

    void FinishWriter() {
        // Finish comes before the sync because it may still write to the file.
        if (!writer->Finish())
            WriteFailed(writer->ErrorText());
        SyncFile();
    }

    // The file is done only once it is on the disk.
    void SyncFile() {
        // A separate read-only descriptor is enough: fsync flushes the file's data, whichever
        // descriptor wrote it.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            // Saved at once, since close() may overwrite errno before the message is built.
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            WriteFailed(QString::fromLocal8Bit(std::strerror(error)));
        }
        ::close(fd);
    }
};

AudioFile2::AudioFile2(QObject *parent) : QObject(parent), d(new Impl) {}
// Does not go through Close(), so the finish, the sync and their error reports need an explicit
// Close() beforehand.
AudioFile2::~AudioFile2() = default;

void AudioFile2::OpenForReading(const QString &path, int, int) {
    // Closing comes before the error is cleared. If finishing a previous file throws, the new one
    // is not opened and that error stays readable.
    Close();
    d->errorState = 0;
    d->errorText.clear();
    QString error;
    if (!d->reader.Open(path, &error))
        d->SetError(error);
}

void AudioFile2::CreateForWriting(const QString &path, int) {
    // A previous file still being written is finished first, using the old path; d->path may
    // change only after that.
    Close();
    d->errorState = 0;
    d->errorText.clear();
    d->path = path;
    const QString ext = QFileInfo(path).suffix().toLower();
    int outRate = 0, outChannels = 0;
    if (!d->OutputFormat(ext, &outRate, &outChannels)) {
        d->SetError(QStringLiteral("%1: files of type .%2 cannot be written.").arg(Native(path), ext));
        return;
    }
    if (ext == "mp3" && d->mp3Settings) {
        // The file's natural input format follows the encoder's output when it is fixed.
        for (const auto &[op, v] : d->mp3Settings->Values().ops) {
            // A rate of 0 or less leaves the 44100 Hz default in place. For channels, 1 means mono
            // and any other value counts as stereo.
            if (op == AudioFile2LameEnc::Op::SampleRate && v > 0)
                outRate = v;
            if (op == AudioFile2LameEnc::Op::Channels)
                outChannels = v == 1 ? 1 : 2;
        }
    }
    // Without a given input format, blocks are expected in the output format: a 48000 Hz mono WAV
    // then takes 48000 Hz mono input.
    if (!d->inputFormatGiven) {
        d->inRate = outRate;
        d->inChannels = outChannels;
    }
    // Tested after the defaults are filled in, so it covers both a given and a derived format.
    // WriteData relies on at least one channel when it divides by the frame size.
    if (d->inRate <= 0 || d->inRate > 768000 || d->inChannels < 1 || d->inChannels > 8) {
        d->SetError(QStringLiteral("The input format %1 Hz, %2 channels cannot be written.")
                        .arg(d->inRate)
                        .arg(d->inChannels));
        return;
    }
    d->writer = d->OpenWriter(ext);
    if (!d->writer) {
        d->AbandonWriter();
        QFile::remove(path); // nothing useful was written
    }
}

void AudioFile2::Close() {
    d->reader.Close();
    // The writer is dropped whether or not finishing succeeds, so a failure is thrown once and a
    // second Close() finds nothing to finish. An incomplete last frame is discarded.
    if (d->writer) {
        try {
            d->FinishWriter();
        } catch (...) {
            d->AbandonWriter();
            throw;
        }
        d->AbandonWriter();
    }
}

bool AudioFile2::IsOpen() const { return d->reader.IsOpen() || d->writer; }
int AudioFile2::GetErrorState() const { return d->errorState; }
QString AudioFile2::ErrorText() const { return d->errorText; }

AudioBlock AudioFile2::ReadData(int frames) { return d->reader.Read(frames); }
void AudioFile2::Seek(qint64 frame, int) { d->reader.Seek(frame); }
qint64 AudioFile2::GetLength() const { return d->reader.Length(); }
// 441000 frames at 44100 Hz give 10000 ms. With nothing open the rate is 0, and the test avoids
// dividing by it.
qint64 AudioFile2::GetDurationMs() const {
    const int r = GetSampleRate();
    return r > 0 ? GetLength() * 1000 / r : 0;
}
int AudioFile2::GetSampleRate() const {
    return d->reader.IsOpen() ? d->reader.Rate() : d->writer ? d->inRate : 0;
}
int AudioFile2::GetChannels() const {
    return d->reader.IsOpen() ? d->reader.Channels() : d->writer ? d->inChannels : 0;
}
// Two bytes per 16-bit sample, so 4 for stereo and 0 when nothing is open.
int AudioFile2::GetUnitSize() const { return 2 * GetChannels(); }

void AudioFile2::SetInputFormat(int sampleRate, int channels) {
    // While a file is being written its encoder is already set up for the input it was
    // created with; a change applies to the next file.
    if (sampleRate <= 0 || channels <= 0) {
        // Only the flag is cleared; the rate and channels stay, because an open writer still
        // counts its frames by them.
        d->inputFormatGiven = false;
        return;
    }
    if (d->writer && (sampleRate != d->inRate || channels != d->inChannels))
        return;
    d->inRate = sampleRate;
    d->inChannels = channels;
    d->inputFormatGiven = true;
}

void AudioFile2::WriteData(const AudioBlock &block) {
    // Data arriving with no file open is ignored without an error.
    if (!d->writer || block.isEmpty())
        return;
    const qsizetype unit = 2 * d->inChannels;
    QByteArray data;
    const QByteArray *src = &block;
    // Bytes held back from the last call go in front of this block. In stereo a frame is 4 bytes:
    // a 10-byte block writes 8 and keeps 2, and a following 6-byte block then makes 8, all
    // written.
    if (!d->partial.isEmpty()) {
        data = d->partial + block;
        d->partial.clear();
        src = &data;
    }
    const qsizetype whole = src->size() / unit * unit;
    if (whole < src->size())
        d->partial = src->mid(whole);
    const auto *bytes = reinterpret_cast<const uint8_t *>(src->constData());
    // Bounded chunks keep the encoder's scratch memory small for any block size.
    constexpr qsizetype kChunkFrames = 1 << 16;
    // 100000 frames go out as 65536 and then 34464. As whole is a multiple of unit, the loop ends
    // exactly on it.
    for (qsizetype at = 0; at < whole;) {
        const int frames = int(std::min<qsizetype>((whole - at) / unit, kChunkFrames));
        // A failure throws with the rest of the block unwritten and the writer still set, so the
        // caller still has to call Close().
        if (!d->writer->Write(reinterpret_cast<const int16_t *>(bytes + at), frames))
            d->WriteFailed(d->writer->ErrorText());
        at += qsizetype(frames) * unit;
    }
}

void AudioFile2::SetWaveFormat(int sampleRate, int channels, int bits) {
    // Both checks come before the assignment, so a rejected format leaves the previous one in
    // force.
    if (!OutputFormats::WavBitsAllowed(bits))
        throw TunviraError(QStringLiteral("WAV files cannot be written with %1 bits per sample.").arg(bits));
    if (sampleRate < 1000 || sampleRate > 384000 || channels < 1 || channels > 8)
        throw TunviraError(QStringLiteral("WAV files cannot be written at %1 Hz with %2 channels.")
                               .arg(sampleRate)
                               .arg(channels));
    d->wav = OutputFormats::WavFormat{sampleRate, channels, bits};
}

// Only the pointer is kept. The settings are read when an MP3 file is created, so changes made to
// the encoder until then count.
void AudioFile2::SetMp3Encoder(AudioFile2LameEnc *encoder) { d->mp3Settings = encoder; }

void AudioFile2::SetOggFormat(int sampleRate, int channels, int kbps, int minKbps, int maxKbps, int quality) {
    // A quality of 0 or more makes the bit rate optional; with a negative one, kbps must be
    // positive.
    if (sampleRate < 1000 || sampleRate > 192000 || channels < 1 || channels > 8 ||
        (quality < 0 && kbps <= 0))
        throw TunviraError(QStringLiteral("OGG files cannot be written at %1 Hz, %2 channels, %3 kbit/s.")
                               .arg(sampleRate)
                               .arg(channels)
                               .arg(kbps));
    d->ogg = OutputFormats::OggFormat{sampleRate, channels, kbps, minKbps, maxKbps, quality};
}

bool AudioFile2::CheckOggFormat(int sampleRate, int channels, int kbps, int minKbps, int maxKbps) {
    if (sampleRate <= 0 || sampleRate > 192000 || channels < 1 || channels > 8 || kbps <= 0)
        return false;
    // Two zeros mean no limits. If either is set, both are mapped by OggKbps and kbps must lie
    // between them, ends included.
    if (minKbps != 0 || maxKbps != 0) {
        const int lo = OutputFormats::OggKbps(minKbps), hi = OutputFormats::OggKbps(maxKbps);
        if (lo > kbps || hi < kbps)
            return false;
    }
    // Quality is passed as -1, so the bit rates are what is judged. Nothing is stored, and the
    // configured format stays as it was.
    return VorbisWriter::Accepts(
        OutputFormats::ToVorbis(OutputFormats::OggFormat{sampleRate, channels, kbps, minKbps, maxKbps, -1}));
}

void AudioFile2::SetWmaProfile(int profile) {
    if (profile < 1 || profile > OutputFormats::kWmaProfileCount)
        throw TunviraError(QStringLiteral("There is no WMA profile %1.").arg(profile));
    d->wmaProfile = profile;
}

void AudioFile2::SetBooleanOption(bool value) { d->booleanOption = value; }
