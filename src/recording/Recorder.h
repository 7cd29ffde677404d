#pragma once

#include "core/OutputFile.h"

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QString>
#include <deque>
#include <memory>

class AudioFile2;
class AudioFile2LameEnc;
class AudioRecord2;
using AudioBlock = QByteArray;

// Captures from the recorder component into one file at a time: 200 ms blocks written as they
// arrive, the elapsed time of the current file, and a switch to the next file between two
// blocks so that nothing is lost or written twice. A failed write stops the writing at once;
// what was written is closed properly. Each file is written under a hidden name (a later
// start recovers it after a kill) and handed back closed; the owner tags it and gives it its
// name. Frames are sample frames; times are milliseconds.
// User-interface thread (the component's signals arrive there).
class Recorder : public QObject {
    Q_OBJECT
public:
    explicit Recorder(AudioRecord2 &record, QObject *parent = nullptr);
    // A recording still running is stopped and its file closed, so the file is complete.
    ~Recorder() override;

    // The writer and its MP3 settings, for the encoder configuration before Start.
    AudioFile2 &File() { return *m_file; }
    AudioFile2LameEnc &LameEncoder() { return *m_lame; }

    // Creates the file for `path` in the configured format and starts capturing in the
    // file's sample rate and channels. `notes` (title, genre) let a later start tag the file
    // when this process dies. Throws TunviraError (nothing running, no file left) when the
    // file cannot be created. Returns false when capture did not start; the file is open and
    // the caller ends the recording through the ordinary stop.
    bool Start(const QString &path, const QMap<QString, QString> &notes = {});

    struct Finished {
        QString path; // the name the file is to get
        // The closed file under its hidden name: Commit gives it `path`; dropped uncommitted,
        // it is removed.
        std::shared_ptr<OutputFile> output;
        qint64 frames = 0; // on disk: after a failed write, only the whole frames that landed
        qint64 ms = 0;
        QString error; // why writing or closing failed; empty when the file is complete
    };
    // Stops capture, writes what was captured up to now and closes the file.
    Finished Stop();
    // Closes the current file and goes on into `path` without a pause in the capture. When
    // the new file cannot be created the capture stops and *failure says why.
    Finished SwitchTo(const QString &path, QString *failure, const QMap<QString, QString> &notes = {});

    // The next file begins at captured frame `at` (OnTimer's count): the block holding it is
    // cut there, the frames before it go to the current file, SplitDue is emitted (its handler
    // calls SwitchTo) and the rest goes to the file current then. A frame already written
    // splits before the next block. Stop drops the splits not yet reached.
    void SplitAt(qint64 at);
    // The capture's frame where the mixer's frame `mixerFrame` is recorded; -1 when unknown.
    qint64 FrameOfMixerPosition(qint64 mixerFrame) const;

    bool Running() const { return m_running; }
    QString Path() const { return m_path; }

    // A device that delivers nothing for this long (unplugged, taken by another program) ends
    // the recording through WriteFailed.
    int StallLimitMs = 5000;

signals:
    // The elapsed time of the current file, "hh:mm:ss", about ten times a second.
    void TimeChanged(const QString &time);
    // Writing failed (a full disk, a removed folder) or the device stopped delivering; emitted
    // once, after the writing has stopped. The owner ends the recording through its ordinary stop.
    void WriteFailed(const QString &message);
    // A split set by SplitAt is reached; emitted while a block is being written.
    void SplitDue();

private:
    void OnEndArrayRecord(int nBlock);
    void OnTimer(qint64 currentSamples, int levelLeft, int levelRight);
    QString CloseFile();
    Finished Done();
    bool Write(const AudioBlock &frames);

    AudioRecord2 &m_record;
    std::unique_ptr<AudioFile2> m_file;
    std::unique_ptr<AudioFile2LameEnc> m_lame;
    bool m_running = false;
    bool m_writing = false; // false after a failed write: later blocks are dropped
    QString m_path;
    std::shared_ptr<OutputFile> m_output;
    QString m_writeError;
    int m_rate = 44100;
    int m_channels = 2;
    qint64 m_framesWritten = 0;  // since Start, over every file
    qint64 m_fileFirstFrame = 0; // m_framesWritten when the current file began
    qint64 m_lastSamples = -1;   // the recorder's count at its last advance
    QElapsedTimer m_sinceAdvance;
    std::deque<qint64> m_splits; // frames of m_framesWritten's count, ascending
};
