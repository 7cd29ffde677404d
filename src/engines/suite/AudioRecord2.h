#pragma once

#include "engines/suite/AudioBlock.h"

#include <QObject>
#include <QString>
#include <memory>

// Captures 16-bit PCM from a device and input line. Line numbers count from 1. Besides the
// system's capture lines there is one line, "Tunvira playback", that carries what the device
// mixer plays; it is the selected line when no system capture line is selected.
// Signals arrive queued on the owning (user-interface) thread.
class AudioRecord2 : public QObject {
    Q_OBJECT
public:
    explicit AudioRecord2(QObject *parent = nullptr);
    ~AudioRecord2() override;

    int GetDeviceCount() const; // highest device index (the device loop runs 0..count)
    void SetDevice(int index);
    QString GetDeviceName() const;

    int GetLineCount() const;
    void SetLine(int line);
    QString GetLineName() const;
    bool GetLineSelected() const;
    void SetLineSelected(bool selected);
    int GetLineVolume() const; // 0..66535
    void SetLineVolume(int volume);

    void SetFormat(int sampleRate, int channels);
    int GetBlockSize(int ms) const;
    void SetBlockSize(int frames);
    void Start();
    void Stop();
    int GetErrorCode() const; // non-zero right after Start: capture failed
    AudioBlock GetData(); // the block just recorded
    qint64 GetTimeMs(qint64 samples) const;
    // The captured frame (counted as OnTimer's currentSamples) that holds the mixer's frame
    // `mixerFrame` (DeviceMixer::FramesPlayed's count); 0 for one before the capture began,
    // -1 when the capture is not of the playback line or has not received audio yet.
    qint64 FrameOfMixerPosition(qint64 mixerFrame) const;

signals:
    void OnEndArrayRecord(int nBlock);
    void OnTimer(qint64 currentSamples, int levelLeft, int levelRight);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
