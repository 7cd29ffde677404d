#include "convert/Converter.h"

#include "core/AppState.h"
#include "core/TunviraError.h"
#include "engines/suite/AudioFile2.h"
#include "engines/suite/AudioInformation2.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

Converter::Converter(AppState &state, QObject *parent) : QObject(parent), m_state(state) {}

QString Converter::OutputPath(const QString &folder, const QString &sourcePath,
                              const QString &extension) {
    const QFileInfo source(sourcePath);
    const QString name = source.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    return folder + QStringLiteral("N_") + base + extension;
}

QString Converter::ReserveOutputPath(const QString &path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = info.path() + QLatin1Char('/') + (dot > 0 ? name.left(dot) : name);
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1; n < 10000; ++n) {
        const QString candidate =
            n == 1 ? path : QStringLiteral("%1 (%2)%3").arg(base, QString::number(n), extension);
        QFile file(candidate);
        // NewOnly fails on any existing entry, a dangling link too.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return candidate;
        if (QFileInfo(candidate).exists() || QFileInfo(candidate).isSymLink())
            continue;
        throw TunviraError(QStringLiteral("Cannot create %1. %2")
                               .arg(QDir::toNativeSeparators(candidate), file.errorString()));
    }
    throw TunviraError(QStringLiteral("Cannot create %1: too many files of that name.")
                           .arg(QDir::toNativeSeparators(path)));
}

void Converter::Start(const ConvertRow &row, const QString &outputPath, const Objects &objects) {
    if (m_running)
        throw TunviraError(QStringLiteral("A conversion is already running."));
    m_objects = objects;
    m_row = row;
    AudioFile2 &reader = *objects.reader;
    AudioFile2 &writer = *objects.writer;

    reader.OpenForReading(row.path, 0, 1);
    if (reader.GetErrorState() != 0) {
        const QString why = reader.ErrorText();
        reader.Close();
        emit Progress(0);
        throw TunviraError(QStringLiteral("Cannot read %1. %2").arg(row.path, why));
    }
    // A new name is never the source either, so the source is safe too.
    try {
        m_outputPath = ReserveOutputPath(outputPath);
    } catch (const TunviraError &) {
        reader.Close();
        emit Progress(0);
        throw;
    }
    writer.SetInputFormat(reader.GetSampleRate(), reader.GetChannels());
    writer.CreateForWriting(m_outputPath, 0);
    if (writer.GetErrorState() != 0) {
        const QString why = writer.ErrorText();
        reader.Close();
        QFile::remove(m_outputPath);
        emit Progress(0);
        throw TunviraError(QStringLiteral("Cannot create %1. %2").arg(m_outputPath, why));
    }

    m_blockFrames = std::max(1, reader.GetSampleRate()); // one second per block
    m_position = 0;
    m_length = reader.GetLength();
    m_running = true;
    m_state.Converting = true;
    QTimer::singleShot(0, this, &Converter::Step);
}

void Converter::Stop() {
    if (m_state.Converting)
        m_state.Converting = false;
}

void Converter::FinishNow() {
    if (!m_running)
        return;
    m_state.Converting = false;
    Finish(QString());
}

void Converter::Step() {
    if (!m_running)
        return;
    if (!m_state.Converting) {
        Finish(QString());
        return;
    }
    try {
        AudioFile2 &reader = *m_objects.reader;
        const AudioBlock data = reader.ReadData(m_blockFrames);
        if (data.isEmpty()) {
            Finish(QString());
            return;
        }
        m_objects.writer->WriteData(data);
        const int unit = reader.GetUnitSize();
        if (unit > 0)
            m_position += data.size() / unit;
        if (m_position > m_length)
            m_position = m_length;
        emit Progress(m_length > 0 ? int(m_position * 100 / m_length) : 0);
    } catch (const TunviraError &e) {
        Finish(e.Message());
        return;
    }
    // The next block runs after whatever the window has queued meanwhile.
    QTimer::singleShot(0, this, &Converter::Step);
}

void Converter::Finish(QString error) {
    m_running = false;
    emit Progress(100);
    try {
        m_objects.writer->Close();
    } catch (const TunviraError &e) {
        if (error.isEmpty())
            error = e.Message();
    }
    m_objects.reader->Close();
    emit Progress(0);
    m_state.Converting = false;

    if (error.isEmpty()) {
        try {
            AudioInformation2 &info = *m_objects.info;
            // The component may have served another file before; none of that belongs here.
            info.ClearTags();
            info.infoTitle = m_row.title;
            info.infoArtist = m_row.artist;
            info.infoAlbum = m_row.album;
            info.infoGenreS = m_row.genre;
            info.WriteTo(m_outputPath);
        } catch (const TunviraError &e) {
            error = e.Message();
        }
    }
    // A failed output is no file to keep: part of the audio, or audio without its tags.
    if (!error.isEmpty())
        QFile::remove(m_outputPath);
    emit Finished(m_outputPath, error);
}
