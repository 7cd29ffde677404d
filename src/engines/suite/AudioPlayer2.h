#pragma once

#include "engines/suite/AudioBlock.h"

#include <QObject>
#include <memory>

// Plays 16-bit PCM blocks through the device mixer. The caller queues blocks with PlayData;
// each consumed block raises exactly one request: OnEndArrayPlay while another block is still
// queued, OnRequestOnLoadArray when the player ran dry. An empty block marks the end of the
// data; OnEndPlay follows once everything before it has played (data queued after an empty
// block cancels the end). SetFormat and Reset drop what is queued. All signals are raised from
// a timer on the owning (user-interface) thread, never from inside a call.
class AudioPlayer2 : public QObject {
    Q_OBJECT
public:
    explicit AudioPlayer2(QObject *parent = nullptr);
    ~AudioPlayer2() override;

    void SetFormat(int sampleRate, int channels);
    int GetBlockSize(int ms) const; // frames in `ms` milliseconds at the set rate
    void Play(); // start or resume
    void Stop(); // pause; queued blocks stay
    void Reset(); // drop everything queued and the played count (for a new track)
    void PlayData(const AudioBlock &block);
    bool IsPlaying() const;

signals:
    void OnRequestOnLoadArray();
    void OnEndArrayPlay();
    // Once, after the queued data has been played out following the last PlayData.
    void OnEndPlay();
    // About every 100 ms while playing. currentSamples: frames (in the format set) played since
    // the last Play, resume included; levels are peaks 0..32767 since the previous event.
    void OnTimer(qint64 currentSamples, int levelLeft, int levelRight);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
