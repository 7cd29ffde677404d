#pragma once

#include "engines/suite/AudioBlock.h"

#include <QObject>
#include <memory>

// Plays 16-bit PCM blocks through the device mixer. The caller queues blocks with PlayData;
// when a queued block has been consumed the player asks for more. All signals arrive on the
// thread that owns the player (the user-interface thread), queued.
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
    // currentSamples: frames played since Play; levels 0..32767.
    void OnTimer(qint64 currentSamples, int levelLeft, int levelRight);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
