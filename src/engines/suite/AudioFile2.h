#pragma once

#include "engines/suite/AudioBlock.h"

#include <QObject>
#include <QString>
#include <memory>

class AudioFile2LameEnc;

// Reads any audio file FFmpeg can decode as 16-bit PCM blocks, and writes MP3 (LAME), OGG
// (libvorbis), WAV and WMA (FFmpeg) chosen by the path's extension. Positions and lengths count sample
// frames (one frame = one sample of every channel); times are milliseconds.
// User-interface thread; a read or write call does its work synchronously.
class AudioFile2 : public QObject {
    Q_OBJECT
public:
    explicit AudioFile2(QObject *parent = nullptr);
    ~AudioFile2() override;

    // mode and flags are kept for the callers' calls; (path, 0, 1) opens for reading.
    void OpenForReading(const QString &path, int mode = 0, int flags = 1);
    // Creates the file in the format its extension names (.mp3 .wav .wma .ogg), with the
    // output format set before; input blocks are in the SetInputFormat format.
    void CreateForWriting(const QString &path, int flags = 0);
    // Finishes a written file properly (headers, trailers); safe to call twice.
    void Close();
    bool IsOpen() const;
    // Non-zero after a failed open or create; ErrorText() says why.
    int GetErrorState() const;
    QString ErrorText() const;

    // Reading. ReadData returns at most `frames` frames; empty at the end. Seek takes an
    // absolute frame (origin is kept for the callers' calls) and lands within a block.
    // While a file is open for writing, GetSampleRate/GetChannels give the input format the
    // writer expects: SetInputFormat's, or the output format when none was given.
    AudioBlock ReadData(int frames);
    void Seek(qint64 frame, int origin = 3);
    qint64 GetLength() const;
    qint64 GetDurationMs() const;
    int GetSampleRate() const;
    int GetChannels() const;
    int GetUnitSize() const; // bytes per frame of the blocks ReadData returns

    // Writing.
    void SetInputFormat(int sampleRate, int channels);
    void WriteData(const AudioBlock &block);
    void SetWaveFormat(int sampleRate, int channels, int bits);
    void SetMp3Encoder(AudioFile2LameEnc *encoder);
    void SetOggFormat(int sampleRate, int channels, int kbps, int minKbps, int maxKbps, int quality);
    bool CheckOggFormat(int sampleRate, int channels, int kbps, int minKbps, int maxKbps);
    // The setters throw TunviraError for a value no file can be written with (WAV bits outside
    // 2-5/8/16/24/32, a WMA profile outside 1..47); what each value produces is told in
    // OutputFormats.h.
    void SetWmaProfile(int profile); // 1..47
    void SetBooleanOption(bool value); // kept for the callers' calls; changes nothing

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
