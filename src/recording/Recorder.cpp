/*
 * Writes captured blocks to a file and can go on into another one at an exact frame while the
 * capture runs. Start opens the output's temporary path and starts the recorder, whose signals
 * then drive OnEndArrayRecord, which cuts and writes blocks, and OnTimer, which reports the time
 * and notices a silent device. Stop and SwitchTo both close the current file through Done, which
 * hands it over uncommitted. Splits, file starts and elapsed time all rest on one frame count that
 * runs on across files.
 */
#include "recording/Recorder.h"

#include "core/TunviraError.h"
#include "engines/suite/AudioFile2.h"
#include "engines/suite/AudioFile2LameEnc.h"
#include "engines/suite/AudioRecord2.h"
#include "recording/RecordingName.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>


Recorder::Recorder(AudioRecord2 &record, QObject *parent)
    : QObject(parent), m_record(record), m_file(std::make_unique<AudioFile2>()),
      m_lame(std::make_unique<AudioFile2LameEnc>()) {
    m_file->SetBooleanOption(true);
    connect(&m_record, &AudioRecord2::OnEndArrayRecord, this, &Recorder::OnEndArrayRecord);
    connect(&m_record, &AudioRecord2::OnTimer, this, &Recorder::OnTimer);
}

Recorder::~Recorder() {
    if (!m_running)
        return;
    try {
        // Torn down without the owner's stop: the recording still gets its name (untagged);
        // one that cannot is left for the next start to recover.
        const Finished done = Stop();
        // A recording without frames is not committed, so its file goes away with `done`.
        if (done.output && done.frames > 0) {
            try {
                done.output->Commit();
            } catch (const TunviraError &) {
                done.output->Keep();
            }
        }
    } catch (...) {
        // Nothing more can be saved while tearing down.
    }
}

bool Recorder::Start(const QString &path, const QMap<QString, QString> &notes) {
    if (m_running)
        Stop();
    if (m_file->IsOpen())
        m_file->Close();
    // The recorder's blocks follow the file's format, whatever it was before.
    m_file->SetInputFormat(0, 0);
    // Kept in a local until the file is open, so a throw below leaves the members without a
    // half-made recording.
    auto output = std::make_shared<OutputFile>(OutputFile::Kind::Recording, path, notes);
    m_file->CreateForWriting(output->TempPath(), 0);
    if (m_file->GetErrorState() != 0 || !m_file->IsOpen())
        throw TunviraError(m_file->ErrorText()); // the output removes what was made
    m_path = path;
    m_output = std::move(output);
    m_rate = m_file->GetSampleRate();
    m_channels = m_file->GetChannels();
    m_record.SetFormat(m_rate, m_channels);
    // Follows SetFormat because the length of 200 ms depends on the rate: at 44100 Hz it is 8820
    // frames.
    m_record.SetBlockSize(m_record.GetBlockSize(200));
    // The state is complete before the capture starts, so a signal arriving during m_record.Start
    // finds the new file and zeroed counts.
    m_running = true;
    m_writing = true;
    m_writeError.clear();
    m_framesWritten = 0;
    m_fileFirstFrame = 0;
    m_lastSamples = -1;
    m_splits.clear();
    m_sinceAdvance.start();
    m_record.Start();
    return m_record.GetErrorCode() == 0;
}

// Turns a throwing close into text, so that Done can still repair the header and return the file.
QString Recorder::CloseFile() {
    QString error;
    try {
        m_file->Close();
    } catch (const TunviraError &e) {
        error = e.Message();
    }
    return error;
}

// The file just closed, handed over; its length is what reached the disk.
Recorder::Finished Recorder::Done() {
    Finished done;
    done.path = m_path;
    done.output = std::move(m_output);
    // With 882000 frames written since Start and the current file begun at 441000, this gives
    // 441000 frames, which is 10000 ms at 44100 Hz.
    done.frames = m_framesWritten - m_fileFirstFrame;
    const QString closeError = CloseFile();
    // A write error comes first, as it happened before the close and may have caused its failure.
    done.error = m_writeError.isEmpty() ? closeError : m_writeError;
    if (!done.error.isEmpty() && done.output &&
        QFileInfo(m_path).suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) == 0) {
        // The writer could not finish the header: its sizes are set to the whole frames on disk.
        const qint64 onDisk = OutputFile::RepairWav(done.output->TempPath());
        done.frames = std::clamp<qint64>(onDisk, 0, done.frames);
    }
    done.ms = m_rate > 0 ? done.frames * 1000 / m_rate : 0;
    return done;
}

Recorder::Finished Recorder::Stop() {
    Finished done;
    if (!m_running)
        return done;
    // Cleared before the capture stops: a split inside the last block would otherwise switch files
    // in the middle of stopping.
    m_splits.clear();
    m_record.Stop(); // hands out the rest as a last block, written here
    m_running = false;
    done = Done();
    m_writing = false;
    return done;
}

Recorder::Finished Recorder::SwitchTo(const QString &path, QString *failure, const QMap<QString, QString> &notes) {
    Finished done;
    if (!m_running)
        return done;
    done = Done();
    // After a failed write no new file is opened. m_running stays set, so the owner still has to
    // call Stop.
    if (!m_writing)
        return done;
    // The capture keeps its running format, so the next file is told to accept that, where Start
    // passes zeros.
    m_file->SetInputFormat(m_rate, m_channels);
    auto output = std::make_shared<OutputFile>(OutputFile::Kind::Recording, path, notes);
    m_file->CreateForWriting(output->TempPath(), 0);
    if (m_file->GetErrorState() != 0 || !m_file->IsOpen()) {
        if (failure)
            *failure = m_file->ErrorText();
        // Cleared before m_record.Stop, so the last block it hands out is dropped and not sent to
        // a file that did not open.
        m_writing = false;
        m_record.Stop();
        m_running = false;
        return done;
    }
    m_path = path;
    m_output = std::move(output);
    m_fileFirstFrame = m_framesWritten;
    return done;
}

void Recorder::SplitAt(qint64 at) {
    if (!m_running)
        return;
    // Keeps the queue ascending, since only its front is examined: after 5000, a request for 3000
    // is stored as 5000.
    if (!m_splits.empty() && at < m_splits.back())
        at = m_splits.back();
    m_splits.push_back(at);
}

qint64 Recorder::FrameOfMixerPosition(qint64 mixerFrame) const { return m_record.FrameOfMixerPosition(mixerFrame); }

bool Recorder::Write(const AudioBlock &frames) {
    try {
        m_file->WriteData(frames);
    } catch (const TunviraError &e) {
        m_writing = false;
        m_writeError = e.Message();
        // Queued, so the owner's Stop runs after the block handler has returned and not in the
        // middle of its loop.
        QMetaObject::invokeMethod(this, [this, message = e.Message()] { emit WriteFailed(message); },
                                  Qt::QueuedConnection);
        return false;
    }
    // Samples take two bytes, so a stereo block of 35280 bytes adds 8820 frames.
    m_framesWritten += frames.size() / (2 * std::max(m_channels, 1));
    return true;
}

void Recorder::OnEndArrayRecord(int) {
    const AudioBlock block = m_record.GetData();
    if (!m_writing || block.size() < 4) // a block of zero or one sample is skipped
        return;
    const qsizetype frameBytes = 2 * std::max(m_channels, 1);
    const qint64 frames = block.size() / frameBytes;
    qint64 done = 0;
    // The right side is the frame where this block ends and stays the same as pieces are written.
    // With 10000 frames written, a block of 8820 ends at 18820; a split at 12000 sends 2000 frames
    // to the old file and 6820 to the next. A split at exactly 18820 waits for the next block.
    while (m_writing && !m_splits.empty() && m_splits.front() < m_framesWritten + frames - done) {
        const qint64 cut = std::max<qint64>(m_splits.front() - m_framesWritten, 0);
        m_splits.pop_front();
        if (cut > 0) {
            if (!Write(block.mid(done * frameBytes, cut * frameBytes)))
                return;
            done += cut;
        }
        // The handler must have switched files when this returns, so it needs a direct connection.
        // m_writing is tested again afterwards because a failed switch clears it.
        emit SplitDue();
    }
    if (m_writing && done < frames)
        Write(done == 0 ? block : block.mid(done * frameBytes));
}

void Recorder::OnTimer(qint64 currentSamples, int, int) {
    if (!m_running)
        return;
    // A changed count restarts the stall timer; an unchanged one is tolerated until StallLimitMs
    // has passed.
    if (currentSamples != m_lastSamples) {
        m_lastSamples = currentSamples;
        m_sinceAdvance.start();
    } else if (m_writing && m_sinceAdvance.isValid() && m_sinceAdvance.elapsed() > StallLimitMs) {
        // Reported once; the owner's stop closes the file, which is complete.
        m_sinceAdvance.invalidate();
        const QString message =
            QStringLiteral("the recording device delivered no sound for %1 seconds.").arg(StallLimitMs / 1000.0);
        QMetaObject::invokeMethod(this, [this, message] { emit WriteFailed(message); }, Qt::QueuedConnection);
        return;
    }
    // The count covers the whole capture, so the file's first frame is taken off: 1323000 less
    // 441000 is 882000 frames, 20 seconds at 44100 Hz.
    emit TimeChanged(RecordingName::FormatTime(m_record.GetTimeMs(currentSamples - m_fileFirstFrame)));
}
