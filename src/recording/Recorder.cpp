#include "recording/Recorder.h"

#include "core/TunviraError.h"
#include "engines/suite/AudioFile2.h"
#include "engines/suite/AudioFile2LameEnc.h"
#include "engines/suite/AudioRecord2.h"
#include "recording/RecordingName.h"

#include <QFile>
#include <QMetaObject>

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
        Stop();
    } catch (...) {
        // Nothing more can be saved while tearing down.
    }
}

bool Recorder::Start(const QString &path) {
    if (m_running)
        Stop();
    if (m_file->IsOpen())
        m_file->Close();
    // The recorder's blocks follow the file's format, whatever it was before.
    m_file->SetInputFormat(0, 0);
    m_file->CreateForWriting(path, 0);
    if (m_file->GetErrorState() != 0 || !m_file->IsOpen())
        throw TunviraError(m_file->ErrorText());
    m_path = path;
    m_rate = m_file->GetSampleRate();
    m_channels = m_file->GetChannels();
    m_record.SetFormat(m_rate, m_channels);
    m_record.SetBlockSize(m_record.GetBlockSize(200));
    m_running = true;
    m_writing = true;
    m_writeError.clear();
    m_framesWritten = 0;
    m_fileFirstFrame = 0;
    m_record.Start();
    return m_record.GetErrorCode() == 0;
}

QString Recorder::CloseFile() {
    try {
        m_file->Close();
    } catch (const TunviraError &e) {
        return e.Message();
    }
    return QString();
}

Recorder::Finished Recorder::Stop() {
    Finished done;
    if (!m_running)
        return done;
    m_record.Stop(); // hands out the rest as a last block, written here
    m_running = false;
    done.path = m_path;
    done.frames = m_framesWritten - m_fileFirstFrame;
    done.ms = m_rate > 0 ? done.frames * 1000 / m_rate : 0;
    const QString closeError = CloseFile();
    done.error = m_writeError.isEmpty() ? closeError : m_writeError;
    m_writing = false;
    return done;
}

Recorder::Finished Recorder::SwitchTo(const QString &path) {
    Finished done;
    if (!m_running)
        return done;
    done.path = m_path;
    done.frames = m_framesWritten - m_fileFirstFrame;
    done.ms = m_rate > 0 ? done.frames * 1000 / m_rate : 0;
    done.error = m_writeError.isEmpty() ? CloseFile() : m_writeError;
    if (!m_writing)
        return done;
    m_file->SetInputFormat(m_rate, m_channels);
    m_file->CreateForWriting(path, 0);
    if (m_file->GetErrorState() != 0 || !m_file->IsOpen()) {
        const QString error = m_file->ErrorText();
        m_writing = false;
        m_record.Stop();
        m_running = false;
        throw TunviraError(error);
    }
    m_path = path;
    m_fileFirstFrame = m_framesWritten;
    return done;
}

void Recorder::OnEndArrayRecord(int) {
    const AudioBlock block = m_record.GetData();
    if (!m_writing || block.size() < 4) // a block of zero or one sample is skipped
        return;
    try {
        m_file->WriteData(block);
    } catch (const TunviraError &e) {
        m_writing = false;
        m_writeError = e.Message();
        QMetaObject::invokeMethod(this, [this, message = e.Message()] { emit WriteFailed(message); },
                                  Qt::QueuedConnection);
        return;
    }
    m_framesWritten += block.size() / (2 * std::max(m_channels, 1));
}

void Recorder::OnTimer(qint64 currentSamples, int, int) {
    if (!m_running)
        return;
    emit TimeChanged(RecordingName::FormatTime(m_record.GetTimeMs(currentSamples - m_fileFirstFrame)));
}
