#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// One output being written: a converted file, a ripped track, a recording or a tag work copy.
// It is written under a hidden name in its target folder (".tunvira-<kind>-<pid>-<n>-<name>",
// the extension kept, so writers still pick the format by it) and gets its final name only
// through Commit, once the writer's flush and close succeeded. While it is written, a small
// marker in the journal folder names it, so that a later start can tell the leftovers of a
// process that no longer runs and handle them by what they hold: Sweep removes what can be
// made again and recovers recordings. Any thread may own an instance; the journal folder is
// set once at start-up.
class OutputFile {
public:
    enum class Kind { Conversion, Rip, Recording, TagCopy };
    // Bytes of UTF-8 a final name must leave free below the 255-byte limit of a file name so
    // that its hidden name holds it whole (a longer one is cut in the hidden name only).
    static constexpr int kNameReserve = 40;

    // `notes` are kept in the marker for a recovery (a recording's "title" and "genre").
    OutputFile(Kind kind, const QString &finalPath, const QMap<QString, QString> &notes = {});
    // Removes the hidden file and its marker unless Commit or Keep ran.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    const QString &TempPath() const { return m_temp; }
    const QString &FinalPath() const { return m_final; }
    // Syncs the written file and renames it to its final name. Without `replace` an existing
    // file is never replaced: the first free " (2)", " (3)", ... is taken. Returns the name
    // given. Throws TunviraError with the system's reason (the hidden file then stays for
    // Discard or the destructor).
    QString Commit(bool replace = false);
    // Removes the hidden file now.
    void Discard();
    // Leaves the hidden file and its marker for the next start to recover (what cannot be
    // made again and could not be named now).
    void Keep() { m_done = true; }

    // The hidden name for `finalName` (no folder) of `kind` in process `pid`, number `serial`.
    static QString TempName(Kind kind, qint64 pid, int serial, const QString &finalName);
    static bool IsTempName(const QString &fileName);

    // Where markers go; empty (the default) keeps none. Set before any output is written.
    static void SetJournalFolder(const QString &folder);

    // A recording recovered by Sweep: playable, under its final name marked as cut.
    struct Recovered {
        QString path;
        QMap<QString, QString> notes;
    };
    // Handles the outputs of processes that no longer run, named by markers in the journal
    // folder or lying in `folders` (not their subfolders): conversions, rips and tag work
    // copies are removed; recordings are repaired (a WAV's sizes set to the whole frames on
    // disk) and given "<name> (cut)<extension>", unless they hold no audio at all. Run at
    // start-up before any output begins.
    static QList<Recovered> Sweep(const QStringList &folders = {});

    // A line for the user at the next start (an output the end of this run cut short).
    static void NoteForNextStart(const QString &text);
    // The lines earlier runs left, each read once.
    static QStringList TakeNotes();

    // Sets a WAV file's RIFF and data sizes to what is on disk, cut to whole frames (a partial
    // frame at the end is dropped). Needs no free space. Returns the frames in the data chunk,
    // -1 when the file is no WAV that can be repaired.
    static qint64 RepairWav(const QString &path);

private:
    void WriteMarker(const QMap<QString, QString> &notes);
    void DropMarker();

    Kind m_kind;
    QString m_final;
    QString m_temp;
    QString m_marker;
    bool m_done = false;
};
