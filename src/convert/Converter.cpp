#include "convert/Converter.h"

#include "core/AppState.h"
#include "core/TunviraError.h"
#include "engines/suite/AudioFile2.h"
#include "engines/suite/AudioInformation2.h"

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

bool Converter::SameFile(const QString &sourcePath, const QString &outputPath) {
    const QFileInfo source(sourcePath), output(outputPath);
    if (source.absoluteFilePath() == output.absoluteFilePath())
        return true;
    const QString a = source.canonicalFilePath(), b = output.canonicalFilePath();
    return !a.isEmpty() && a == b;
}

void Converter::Start(const ConvertRow &row, const QString &outputPath, const Objects &objects) {
    if (m_running)
        throw TunviraError(QStringLiteral("A conversion is already running."));
    if (SameFile(row.path, outputPath))
        throw TunviraError(
            QStringLiteral("The converted file would replace its source %1.").arg(row.path));
    m_objects = objects;
    m_row = row;
    m_outputPath = outputPath;
    AudioFile2 &reader = *objects.reader;
    AudioFile2 &writer = *objects.writer;

    reader.OpenForReading(row.path, 0, 1);
    if (reader.GetErrorState() != 0) {
        const QString why = reader.ErrorText();
        reader.Close();
        emit Progress(0);
        throw TunviraError(QStringLiteral("Cannot read %1. %2").arg(row.path, why));
    }
    writer.SetInputFormat(reader.GetSampleRate(), reader.GetChannels());
    writer.CreateForWriting(outputPath, 0);
    if (writer.GetErrorState() != 0) {
        const QString why = writer.ErrorText();
        reader.Close();
        emit Progress(0);
        throw TunviraError(QStringLiteral("Cannot create %1. %2").arg(outputPath, why));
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
            info.infoTitle = m_row.title;
            info.infoArtist = m_row.artist;
            info.infoAlbum = m_row.album;
            info.infoGenreS = m_row.genre;
            // The object may have served another file before; none of that belongs here.
            info.infoComments.clear();
            info.infoCopyright.clear();
            info.infoURL.clear();
            info.infoEncodedBy.clear();
            info.infoComposer.clear();
            info.WriteTo(m_outputPath);
        } catch (const TunviraError &e) {
            error = e.Message();
        }
    }
    emit Finished(m_outputPath, error);
}
