#include "radio/StationFile.h"

#include "core/AnsiText.h"
#include "core/AtomicFile.h"
#include "core/RecordFile.h"
#include "core/TunviraError.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <limits>

namespace {

void PutField(QByteArray &out, int offset, const QString &text, int capacity) {
    const QByteArray bytes = AnsiText::Encode(text, capacity);
    out[offset] = static_cast<char>(bytes.size());
    for (int i = 0; i < bytes.size(); ++i)
        out[offset + 1 + i] = bytes[i];
}

QString GetField(const QByteArray &bytes, int offset, int capacity) {
    const int length = qMin(static_cast<unsigned char>(bytes[offset]) + 0, capacity);
    return AnsiText::Decode(bytes.mid(offset + 1, length));
}

constexpr int kHomeOffset = 0;
constexpr int kStreamOffset = 51;
constexpr int kGenreOffset = 102;
constexpr int kNameOffset = 133;

} // namespace

QByteArray StationRecord::ToBytes() const {
    QByteArray out(kSize, '\0');
    PutField(out, kHomeOffset, HomeUrl, kHomeUrlCapacity);
    PutField(out, kStreamOffset, StreamUrl, kStreamUrlCapacity);
    PutField(out, kGenreOffset, Genre, kGenreCapacity);
    PutField(out, kNameOffset, Name, kNameCapacity);
    return out;
}

StationRecord StationRecord::FromBytes(const QByteArray &bytes, int offset) {
    const QByteArray one = bytes.mid(offset, kSize);
    StationRecord r;
    if (one.size() < kSize)
        return r;
    r.HomeUrl = GetField(one, kHomeOffset, kHomeUrlCapacity);
    r.StreamUrl = GetField(one, kStreamOffset, kStreamUrlCapacity);
    r.Genre = GetField(one, kGenreOffset, kGenreCapacity);
    r.Name = GetField(one, kNameOffset, kNameCapacity);
    return r;
}

bool StationRecord::Fits(const QString &text, int capacity) {
    return AnsiText::Encode(text, std::numeric_limits<int>::max()).size() <= capacity;
}

QStringList StationRecord::ToRow() const { return {Name, Genre, StreamUrl, HomeUrl}; }

StationRecord StationRecord::FromRow(const QStringList &row) {
    StationRecord r;
    r.Name = row.value(0);
    r.Genre = row.value(1);
    r.StreamUrl = row.value(2);
    r.HomeUrl = row.value(3);
    return r;
}

StationFile::StationFile(QString path) : m_path(std::move(path)) {}

bool StationFile::Exists() const { return QFileInfo::exists(m_path); }

QString StationFile::FieldOf(const StationRecord &record, StationField field) {
    switch (field) {
    case StationField::HomeUrl: return record.HomeUrl;
    case StationField::StreamUrl: return record.StreamUrl;
    case StationField::Genre: return record.Genre;
    case StationField::Name: return record.Name;
    }
    return {};
}

QByteArray StationFile::ReadBytes() const { return RecordFile(m_path, StationRecord::kSize).ReadAll(); }

void StationFile::Walk(const std::function<bool(const StationRecord &)> &visit) const {
    RecordFile(m_path, StationRecord::kSize).Walk([&](const char *raw, int) {
        return visit(StationRecord::FromBytes(QByteArray::fromRawData(raw, StationRecord::kSize)));
    });
}

std::vector<StationRecord> StationFile::ReadAll() const {
    std::vector<StationRecord> all;
    Walk([&](const StationRecord &r) {
        all.push_back(r);
        return true;
    });
    return all;
}

int StationFile::Find(StationField field, const QString &text, StationRecord *found) const {
    int index = 0;
    int hit = -1;
    Walk([&](const StationRecord &r) {
        if (FieldOf(r, field) == text) {
            hit = index;
            if (found)
                *found = r;
            return false;
        }
        ++index;
        return true;
    });
    return hit;
}

void StationFile::Append(const StationRecord &record) {
    RecordFile(m_path, StationRecord::kSize).Append(record.ToBytes());
}

bool StationFile::AppendIfAbsent(const StationRecord &record, StationField key) {
    if (Find(key, FieldOf(record, key)) >= 0)
        return false;
    Append(record);
    return true;
}

StationFile::Merge StationFile::AppendAllIfAbsent(const std::vector<StationRecord> &records, StationField key,
                                                  qsizetype maxRecords) {
    QByteArray bytes = Exists() ? ReadBytes() : QByteArray();
    // A fragment a crash left at the end would shift every record written after it.
    bytes.truncate(bytes.size() - bytes.size() % StationRecord::kSize);
    QSet<QString> present;
    for (qsizetype at = 0; at < bytes.size(); at += StationRecord::kSize)
        present.insert(FieldOf(StationRecord::FromBytes(bytes, int(at)), key));
    Merge merge;
    for (const StationRecord &record : records) {
        // Compared as stored: two texts that differ only past the field's capacity are one.
        const StationRecord stored = StationRecord::FromBytes(record.ToBytes());
        const QString text = FieldOf(stored, key);
        if (present.contains(text))
            continue;
        present.insert(text);
        bytes += record.ToBytes();
        ++merge.added;
    }
    merge.total = bytes.size() / StationRecord::kSize;
    if (merge.added > 0 && merge.total <= maxRecords) {
        AtomicFile::Replace(m_path, bytes);
        merge.written = true;
    }
    return merge;
}

int StationFile::RemoveByStreamUrls(const QStringList &streamUrls, const QString &scratchPath) {
    const QByteArray bytes = ReadBytes();
    const int count = static_cast<int>(bytes.size() / StationRecord::kSize);
    std::vector<bool> drop(count, false);
    int removed = 0;
    for (const QString &address : streamUrls) {
        for (int i = 0; i < count; ++i) {
            if (!drop[i] && StationRecord::FromBytes(bytes, i * StationRecord::kSize).StreamUrl == address) {
                drop[i] = true;
                ++removed;
                break;
            }
        }
    }

    // The rewrite drops a fragment a crash left at the end.
    RecordFile(m_path, StationRecord::kSize).Rewrite(bytes, drop, scratchPath, false);
    return removed;
}

void StationFile::Clear() { RecordFile(m_path, StationRecord::kSize).Clear(); }
