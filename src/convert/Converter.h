#pragma once

#include <QObject>
#include <QString>

class AudioFile2;
class AudioInformation2;
struct AppState;

// The library row a conversion starts from: its caption and columns, and the file's path.
struct ConvertRow {
    QString title, artist, album, genre, path;
};

// Copies one file through a reader and a writer in blocks of one second of source audio, one
// block per turn of the event loop so the window stays usable, then tags the output from the
// row. AppState::Converting is the run flag: clearing it (Stop) ends the copy after the
// current block, and the part written so far is finished and tagged like a whole file.
// User-interface thread only; the objects are borrowed and must outlive the run.
class Converter : public QObject {
    Q_OBJECT
public:
    struct Objects {
        AudioFile2 *reader = nullptr;
        AudioFile2 *writer = nullptr;
        AudioInformation2 *info = nullptr;
    };

    explicit Converter(AppState &state, QObject *parent = nullptr);

    // folder (ending with a separator) + "N_" + the source's name with its extension replaced
    // by `extension`, or with `extension` appended when it has none.
    static QString OutputPath(const QString &folder, const QString &sourcePath,
                              const QString &extension);
    // The first of `path`, "<name> (2)<extension>", "<name> (3)<extension>", ... that does not
    // exist, created empty so that nothing else takes it meanwhile. Throws TunviraError with
    // the system's reason when none can be created.
    static QString ReserveOutputPath(const QString &path);

    // Opens the source, then writes to outputPath or, when a file of that name exists, to the
    // next free name (an output never replaces a file); sets Converting. Throws TunviraError,
    // with nothing left open and no file made, when the source cannot be read or the output
    // cannot be created.
    void Start(const ConvertRow &row, const QString &outputPath, const Objects &objects);
    // The file the running or last conversion writes.
    const QString &OutputPath() const { return m_outputPath; }
    void Stop();
    // Stop, and finish the output now rather than at the next turn of the event loop: for a
    // program about to end. Finished is emitted before this returns.
    void FinishNow();
    bool Running() const { return m_running; }
    qint64 Position() const { return m_position; } // frames copied

signals:
    void Progress(int percent);
    // The run is over (whole, stopped or failed). `error` is empty on success, the output
    // closed and tagged; otherwise it says what went wrong, with the system's reason, and the
    // partial output has been removed.
    void Finished(const QString &outputPath, const QString &error);

private:
    void Step();
    void Finish(QString error);

    AppState &m_state;
    Objects m_objects;
    ConvertRow m_row;
    QString m_outputPath;
    bool m_running = false;
    int m_blockFrames = 0;
    qint64 m_position = 0;
    qint64 m_length = 0;
};
