/*
 * Runs playback as a pull loop: StartTrack opens the decoder, seeks and queues the first blocks,
 * and from then on the player's signals call FeedBlock, which reads one more block and hands it
 * over. An empty block marks the end of the data and leads to TrackEnded. The position is a start
 * offset plus the frames played since, so SeekRelease sets the first and zeroes the second.
 * OnTimer turns their sum into the time label and the bar position.
 */
#include "library/TrackPlayer.h"

#include "core/TunviraError.h"
#include "engines/suite/AudioFile2.h"
#include "engines/suite/AudioPlayer2.h"
#include "library/TrackBuilder.h"

#include <QFile>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Playing time asked for per block, so the two queued at a start cover about 400 ms.
constexpr int kBlockMs = 200;
}

TrackPlayer::TrackPlayer(QObject *parent)
    : QObject(parent), AudioFile(std::make_unique<AudioFile2>()), AudioPlayer(std::make_unique<AudioPlayer2>()) {
    connect(AudioPlayer.get(), &AudioPlayer2::OnRequestOnLoadArray, this, &TrackPlayer::FeedBlock);
    connect(AudioPlayer.get(), &AudioPlayer2::OnEndArrayPlay, this, &TrackPlayer::FeedBlock);
    // The open check keeps an end signal that comes after Stop has closed the file from being
    // reported as a finished track.
    connect(AudioPlayer.get(), &AudioPlayer2::OnEndPlay, this, [this] {
        if (AudioFile->IsOpen())
            emit TrackEnded();
    });
    connect(AudioPlayer.get(), &AudioPlayer2::OnTimer, this,
            [this](qint64 samples, int, int) { OnTimer(samples); });
}

TrackPlayer::~TrackPlayer() = default;

qint64 TrackPlayer::MulDiv(qint64 a, qint64 b, qint64 c) {
    if (c == 0)
        return 0;
    // The product of two 64-bit factors may need 128 bits before the division brings it down
    // again.
    const __int128 product = __int128(a) * b;
    const __int128 half = (c < 0 ? -c : c) / 2;
    const bool negative = (product < 0) != (c < 0);
    // Adding half the divisor to the magnitude rounds halves away from zero: 5 x 1 / 2 gives (5 +
    // 1) / 2 = 3, and -5 x 1 / 2 gives -3.
    const __int128 magnitude = (product < 0 ? -product : product) + half;
    const __int128 q = magnitude / (c < 0 ? -c : c);
    return qint64(negative ? -q : q);
}

QString TrackPlayer::FormatElapsed(qint64 ms) {
    if (ms < 0)
        ms = 0;
    // Fractions of a second are dropped: 3725999 ms gives 1 hour, (3725 - 3600) / 60 = 2 minutes
    // and 3725 % 60 = 5 seconds, "01:02:05".
    const qint64 hours = ms / 3600000;
    const qint64 minutes = (ms / 1000 - hours * 3600) / 60;
    const qint64 seconds = (ms / 1000) % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

bool TrackPlayer::IsOpen() const { return AudioFile->IsOpen(); }

void TrackPlayer::StartTrack(const QString &path, int barPosition, const QByteArray &storedPath) {
    AudioPlayer->Reset();
    QString openPath = path;
#ifdef Q_OS_UNIX
    int fd = -1;
    // Only bytes that no text encodes to; a long path's key is cut and would name nothing.
    if (!storedPath.isEmpty() && QFile::encodeName(QFile::decodeName(storedPath)) != storedPath) {
        // A name that is not valid UTF-8: opened by its bytes, and the decoder is given the
        // descriptor's name. Never waiting, should it be a FIFO.
        fd = ::open(storedPath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            throw TunviraError(QStringLiteral("Cannot open %1").arg(path));
        }
        // This name leads to the file only while fd is open, so fd is closed after the decoder has
        // opened it.
        openPath = QStringLiteral("/proc/self/fd/%1").arg(fd);
    } else {
        TrackBuilder::CheckRegularFile(path);
    }
    AudioFile->OpenForReading(openPath, 0, 1);
    if (fd >= 0)
        ::close(fd); // the decoder holds its own
#else
    Q_UNUSED(storedPath);
    AudioFile->OpenForReading(openPath, 0, 1);
#endif
    if (AudioFile->GetErrorState() != 0 || !AudioFile->IsOpen()) {
        const QString why = AudioFile->ErrorText();
        AudioFile->Close();
        throw TunviraError(why.isEmpty() ? QStringLiteral("Cannot open %1").arg(path) : why);
    }
    // Set only after a successful open; a failed start leaves CurrentFile at the previous path.
    m_currentFile = path;
    m_ended = false;
    AudioPlayer->SetFormat(AudioFile->GetSampleRate(), AudioFile->GetChannels());
    m_startOffset = barPosition > 0 ? MulDiv(barPosition, AudioFile->GetLength(), kBarScale) : 0;
    m_played = 0;
    AudioFile->Seek(m_startOffset, 3);
    // At least 1, since a block size of 0 could make a read come back empty, which FeedBlock takes
    // as the end of the data.
    m_blockSize = std::max(1, AudioPlayer->GetBlockSize(kBlockMs));
    AudioPlayer->Play();
    FeedBlock();
    FeedBlock();
}

void TrackPlayer::FeedBlock() {
    // Requests may still come after the empty block went out; m_ended keeps it from being queued
    // again until a start or a seek clears the flag.
    if (!AudioFile->IsOpen() || m_ended)
        return;
    const AudioBlock block = AudioFile->ReadData(m_blockSize);
    // An empty block tells the player the data ends; it raises OnEndPlay once it is played out.
    m_ended = block.isEmpty();
    AudioPlayer->PlayData(block);
}

void TrackPlayer::SetStartFromBar(int barPosition) {
    if (AudioFile->IsOpen()) {
        // Changes only the offset positions are counted from; the decoder is not moved, unlike in
        // SeekRelease.
        m_startOffset = MulDiv(barPosition, AudioFile->GetLength(), kBarScale);
        m_played = 0;
    }
}

void TrackPlayer::Pause() { AudioPlayer->Stop(); }
void TrackPlayer::Resume() { AudioPlayer->Play(); }

void TrackPlayer::Stop() {
    AudioPlayer->Stop();
    AudioPlayer->Reset();
    AudioFile->Close();
    m_startOffset = 0;
    m_played = 0;
    m_dragging = false;
}

void TrackPlayer::SeekPress(int barPosition) {
    // While this is set, OnTimer leaves the bar alone and updates only the time label.
    m_dragging = true;
    AudioPlayer->Stop();
    m_startOffset = MulDiv(barPosition, AudioFile->GetDurationMs(), kBarScale);
}

void TrackPlayer::SeekRelease(int barPosition) {
    // Cleared before the open check, so a release after the file was closed does not leave the bar
    // frozen for the next track.
    m_dragging = false;
    if (!AudioFile->IsOpen())
        return;
    m_startOffset = MulDiv(barPosition, AudioFile->GetLength(), kBarScale);
    m_played = 0;
    // What was queued before the seek would play first; drop it and queue from the new place.
    AudioPlayer->Reset();
    AudioFile->Seek(m_startOffset, 3);
    // The last block may already have been read before the seek; without this FeedBlock would
    // return at once.
    m_ended = false;
    AudioPlayer->Play();
    FeedBlock();
    FeedBlock();
}

void TrackPlayer::OnTimer(qint64 currentSamples) {
    if (!AudioFile->IsOpen())
        return;
    m_played = currentSamples;
    const qint64 length = AudioFile->GetLength();
    // With 441000 frames lasting 10000 ms, an offset of 220500 and 44100 frames played give 264600
    // x 10000 / 441000 = 6000 ms, and 4500 on the bar.
    const qint64 ms = MulDiv(currentSamples + m_startOffset, AudioFile->GetDurationMs(), length);
    emit TimeChanged(FormatElapsed(ms));
    if (!m_dragging)
        emit BarChanged(int(std::clamp<qint64>(MulDiv(currentSamples + m_startOffset, kBarScale, length), 0, kBarScale)));
}

qint64 TrackPlayer::DurationMs() const { return IsOpen() ? AudioFile->GetDurationMs() : 0; }
