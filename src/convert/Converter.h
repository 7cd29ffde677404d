#pragma once

#include <QObject>
#include <QString>
#include <memory>

class AudioFile2;
class AudioInformation2;
class OutputFile;
struct AppState;

// The library row a conversion starts from: its caption and columns, and the file's path.
struct ConvertRow {
    QString title, artist, album, genre, path;
};

// Copies one file through a reader and a writer in blocks of one second of source audio, one
// block per turn of the event loop so the window stays usable, then tags the output from the
// row. The output is written under a hidden name and gets its own only once closed and tagged.
// AppState::Converting is the run flag: clearing it (Stop) ends the copy after the current
// block, and the part written so far is finished and tagged like a whole file, but said to be
// cut. User-interface thread only; the objects are borrowed and must outlive the run.
class Converter : public QObject {
    Q_OBJECT
public:
    struct Objects {
        AudioFile2 *reader = nullptr;
        AudioFile2 *writer = nullptr;
        AudioInformation2 *info = nullptr;
    };

    explicit Converter(AppState &state, QObject *parent = nullptr);
    ~Converter() override;

    // folder (ending with a separator) + "N_" + the source's name with its extension replaced
    // by `extension`, or with `extension` appended when it has none.
    static QString OutputPath(const QString &folder, const QString &sourcePath,
                              const QString &extension);
    // Opens the source and starts writing for outputPath, which the output gets when done, or
    // the next free " (2)", " (3)", ... when a file of that name exists then (an output never
    // replaces a file); sets Converting. Throws TunviraError, with nothing left open and no
    // file made, when the source cannot be read or the output cannot be created.
    void Start(const ConvertRow &row, const QString &outputPath, const Objects &objects);
    // The name the running conversion will take, or the one the last took.
    const QString &OutputPath() const { return m_outputPath; }
    void Stop();
    // The program ends: the copy stops now and its output, cut short, is removed (it can be
    // made again from the source) rather than kept. Finished is emitted before this returns.
    void FinishNow();
    bool Running() const { return m_running; }
    qint64 Position() const { return m_position; } // frames copied
    qint64 Length() const { return m_length; }     // frames of the source
    int SampleRate() const { return m_rate; }
    // The last run was stopped before the end of its source (its output holds Position()).
    bool WasCut() const { return m_cut; }

signals:
    void Progress(int percent);
    // The run is over (whole, stopped or failed). `error` is empty on success, the output
    // closed, tagged and under its name (WasCut() tells a stopped one); otherwise it says what
    // went wrong, with the system's reason, and the partial output has been removed. An
    // output that holds no audio is removed too: `outputPath` is then empty.
    void Finished(const QString &outputPath, const QString &error);

private:
    void Step();
    enum class End { Done, Stopped, Exit };
    void Finish(QString error, End end);

    AppState &m_state;
    Objects m_objects;
    ConvertRow m_row;
    QString m_outputPath;
    std::unique_ptr<OutputFile> m_out;
    bool m_running = false;
    bool m_cut = false;
    bool m_anyAudio = false;
    int m_rate = 0;
    int m_blockFrames = 0;
    qint64 m_position = 0;
    qint64 m_length = 0;
};
