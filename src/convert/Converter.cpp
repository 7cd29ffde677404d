#include "convert/Converter.h"

#include "core/AppState.h"
#include "core/OutputFile.h"
#include "core/TunviraError.h"
#include "engines/suite/AudioFile2.h"
#include "engines/suite/AudioInformation2.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

Converter::Converter(AppState &state, QObject *parent) : QObject(parent), m_state(state) {}

Converter::~Converter() = default; // a hidden output still open goes with its OutputFile

QString Converter::OutputPath(const QString &folder, const QString &sourcePath,
                              const QString &extension) {
    const QFileInfo source(sourcePath);
    const QString name = source.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    return folder + QStringLiteral("N_") + base + extension;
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
    // The hidden name is never the source, and the final name is taken only if free, so the
    // source is safe too.
    m_outputPath = outputPath;
    m_out = std::make_unique<OutputFile>(OutputFile::Kind::Conversion, outputPath);
    writer.SetInputFormat(reader.GetSampleRate(), reader.GetChannels());
    writer.CreateForWriting(m_out->TempPath(), 0);
    if (writer.GetErrorState() != 0) {
        const QString why = writer.ErrorText();
        reader.Close();
        m_out.reset();
        emit Progress(0);
        throw TunviraError(QStringLiteral("Cannot create %1. %2").arg(m_outputPath, why));
    }

    m_rate = reader.GetSampleRate();
    m_blockFrames = std::max(1, m_rate); // one second per block
    m_cut = false;
    m_anyAudio = false;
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
    Finish(QString(), End::Exit);
}

void Converter::Step() {
    if (!m_running)
        return;
    if (!m_state.Converting) {
        Finish(QString(), End::Stopped);
        return;
    }
    try {
        AudioFile2 &reader = *m_objects.reader;
        const AudioBlock data = reader.ReadData(m_blockFrames);
        if (data.isEmpty()) {
            Finish(QString(), End::Done);
            return;
        }
        m_objects.writer->WriteData(data);
        m_anyAudio = true;
        const int unit = reader.GetUnitSize();
        if (unit > 0)
            m_position += data.size() / unit;
        if (m_position > m_length)
            m_position = m_length;
        emit Progress(m_length > 0 ? int(m_position * 100 / m_length) : 0);
    } catch (const TunviraError &e) {
        Finish(e.Message(), End::Done);
        return;
    }
    // The next block runs after whatever the window has queued meanwhile.
    QTimer::singleShot(0, this, &Converter::Step);
}

void Converter::Finish(QString error, End end) {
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
    m_cut = end != End::Done && m_position < m_length;

    const QString source = QDir::toNativeSeparators(m_row.path);
    if (error.isEmpty() && end == End::Exit && m_cut) {
        // Nobody is left to be told now; the next start says it.
        OutputFile::NoteForNextStart(
            QStringLiteral("The conversion of %1 was stopped when Tunvira ended; the part converted was removed.")
                .arg(source));
        m_out->Discard();
        emit Finished(QString(), QString());
        return;
    }
    if (error.isEmpty() && !m_anyAudio) {
        m_out->Discard(); // stopped before any audio: nothing to keep
        emit Finished(QString(), QString());
        return;
    }
    if (error.isEmpty()) {
        try {
            AudioInformation2 &info = *m_objects.info;
            // The component may have served another file before; none of that belongs here.
            info.ClearTags();
            info.infoTitle = m_row.title;
            info.infoArtist = m_row.artist;
            info.infoAlbum = m_row.album;
            info.infoGenreS = m_row.genre;
            info.WriteTo(m_out->TempPath());
            m_outputPath = m_out->Commit();
        } catch (const TunviraError &e) {
            error = e.Message();
        }
    }
    // A failed output is no file to keep: part of the audio, or audio without its tags.
    if (!error.isEmpty())
        m_out->Discard();
    emit Finished(m_outputPath, error);
}
