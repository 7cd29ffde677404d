#pragma once

#include <QObject>
#include <QString>
#include <memory>

// Tags and audio facts of one file through TagLib (FFmpeg for facts TagLib lacks).
// ReadFrom fills the values; WriteTo writes the values set into a file. Throws TunviraError
// with a readable message when a file cannot be read or written.
class AudioInformation2 : public QObject {
    Q_OBJECT
public:
    explicit AudioInformation2(QObject *parent = nullptr);
    ~AudioInformation2() override;

    void ReadFrom(const QString &path);
    void WriteTo(const QString &path);
    // Empties the texts, year and track before tagging a new file, so nothing of the file read
    // last carries over; the tag version and the option stay as chosen.
    void ClearTags();

    QString infoTitle, infoArtist, infoAlbum, infoComments, infoCopyright, infoURL,
        infoEncodedBy, infoComposer, infoGenreS;

    int GetGenreIndex() const;
    void SetGenreIndex(int index);
    int GetYear() const;
    void SetYear(int year);
    int GetTrack() const;
    void SetTrack(int track);
    void SetTagVersion(int version); // 1 = ID3v1, 2 = ID3v2 (MP3 only)
    static QString GetGenreName(int index); // 0..147, empty outside
    static int GenreCount();

    int GetFrequency() const;
    int GetBitrate() const;
    qint64 GetDuration() const; // ms
    qint64 GetFileSize() const;
    qint64 GetSamples() const;
    int GetChannels() const;
    int GetBitsPerSample() const;
    int GetFormatTag() const;
    QString GetFormatString() const;
    void SetBooleanOption(bool value);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
