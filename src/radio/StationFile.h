#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <limits>
#include <vector>

// One station as stored in "radio.dat", "history.dat" and "favorites.dat": 234 bytes, four
// length-prefixed texts in the system's 8-bit code page.
struct StationRecord {
    static constexpr int kSize = 234;
    static constexpr int kHomeUrlCapacity = 50;
    static constexpr int kStreamUrlCapacity = 50;
    static constexpr int kGenreCapacity = 30;
    static constexpr int kNameCapacity = 100;

    QString HomeUrl;
    QString StreamUrl;
    QString Genre;
    QString Name;

    // Texts longer than their field are cut on a character boundary.
    QByteArray ToBytes() const;
    // bytes must hold at least kSize bytes; length bytes beyond a field's capacity are clamped.
    static StationRecord FromBytes(const QByteArray &bytes, int offset = 0);

    // True when text fits a field of `capacity` bytes whole; an address that would be cut
    // names another stream, so addresses are refused rather than cut.
    static bool Fits(const QString &text, int capacity);

    // Row form of the station list: caption Name, then Genre, StreamUrl, HomeUrl.
    QStringList ToRow() const;
    static StationRecord FromRow(const QStringList &row);

    bool operator==(const StationRecord &other) const = default;
};

enum class StationField { HomeUrl, StreamUrl, Genre, Name };

// "radio.dat" holds a station once: a record with the same stream address (exact, with case)
// makes a new one a duplicate. "Add radio" and the directory update both go by this.
inline constexpr StationField kDirectoryKey = StationField::StreamUrl;

// A station file in the data folder. Each operation opens the file and closes it before it
// returns; a trailing fragment shorter than one record is ignored (and dropped by a rewrite).
// Failures to open or write throw TunviraError. User-interface thread only.
class StationFile {
public:
    explicit StationFile(QString path);

    const QString &Path() const { return m_path; }
    bool Exists() const;

    // Calls visit for each whole record in file order; visit returns false to stop early.
    void Walk(const std::function<bool(const StationRecord &)> &visit) const;
    std::vector<StationRecord> ReadAll() const;
    // First record whose field equals text exactly (with case); -1 when there is none.
    int Find(StationField field, const QString &text, StationRecord *found = nullptr) const;
    // Appends at the end of the file (after any trailing fragment is cut off).
    void Append(const StationRecord &record);
    // Appends unless a record with the same field text is there; returns true when written.
    bool AppendIfAbsent(const StationRecord &record, StationField key);
    // Appends every record whose key text is in no record of the file and in no earlier one of
    // `records`, in one atomic replacement of the file (created when missing): a failure leaves
    // the file as it was. When the file would then hold more than maxRecords records, nothing
    // is written; the counts say what would have been.
    struct Merge {
        int added = 0;       // records appended (or that would have been)
        qsizetype total = 0; // records the file holds afterwards (or would have held)
        bool written = false;
    };
    Merge AppendAllIfAbsent(const std::vector<StationRecord> &records, StationField key,
                            qsizetype maxRecords = std::numeric_limits<qsizetype>::max());
    // Removes, for each address, the first record whose StreamUrl equals it. The survivors are
    // written to the scratch file, which then replaces the file in one rename, so a failure at
    // any point leaves either the old or the new file. Returns the number of records removed.
    int RemoveByStreamUrls(const QStringList &streamUrls, const QString &scratchPath);
    // Leaves the file empty (created when missing).
    void Clear();

    static QString FieldOf(const StationRecord &record, StationField field);

private:
    QByteArray ReadBytes() const;
    QString m_path;
};
