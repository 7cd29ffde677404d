#include "engines/skin/SkinBundle.h"

#include <QtEndian>
#include <vector>

namespace {

// Layout of the bundle (all big-endian): a header "qres", version, tree offset, data offset,
// name offset and, from version 3, feature flags; then a tree of fixed-size nodes, a name
// table (length, hash, UTF-16 text) and a data table (length, bytes).
constexpr quint16 kDirectory = 0x02;

class Reader {
public:
    explicit Reader(const QByteArray &data) : m_data(data) {}
    bool Has(qint64 offset, qint64 length) const {
        return offset >= 0 && length >= 0 && offset <= m_data.size() &&
               length <= m_data.size() - offset;
    }
    quint32 U32(qint64 offset) const {
        return qFromBigEndian<quint32>(m_data.constData() + offset);
    }
    quint16 U16(qint64 offset) const {
        return qFromBigEndian<quint16>(m_data.constData() + offset);
    }

private:
    const QByteArray &m_data;
};

} // namespace

QString CheckResourceBundle(const QByteArray &data) {
    const Reader r(data);
    if (!r.Has(0, 20) || !data.startsWith("qres"))
        return QStringLiteral("it is not a skin bundle");
    const quint32 version = r.U32(4);
    if (version < 1 || version > 3)
        return QStringLiteral("its bundle version %1 is not supported").arg(version);
    const qint64 treeOffset = r.U32(8);
    const qint64 dataOffset = r.U32(12);
    const qint64 nameOffset = r.U32(16);
    if (version >= 3 && !r.Has(0, 24))
        return QStringLiteral("its header is cut short");
    const qint64 nodeSize = version >= 2 ? 22 : 14;
    if (!r.Has(treeOffset, nodeSize) || !r.Has(dataOffset, 0) || !r.Has(nameOffset, 0))
        return QStringLiteral("its header points outside the file");
    const qint64 nodeCount = (data.size() - treeOffset) / nodeSize;
    if (!(r.U16(treeOffset + 4) & kDirectory))
        return QStringLiteral("its directory tree is damaged");

    // Children always follow their parent, so walking forward cannot loop.
    std::vector<qint64> pending{0};
    qint64 visited = 0;
    while (!pending.empty()) {
        const qint64 index = pending.back();
        pending.pop_back();
        if (++visited > nodeCount)
            return QStringLiteral("its directory tree is damaged");
        const qint64 node = treeOffset + index * nodeSize;
        if (!r.Has(node, nodeSize))
            return QStringLiteral("its directory tree is cut short");
        const quint16 flags = r.U16(node + 4);
        // Skin files are packed uncompressed; a compressed entry would make Qt allocate
        // whatever size the entry claims before inflating it.
        if (flags & ~kDirectory)
            return QStringLiteral("it holds compressed or unknown entries");
        if (index != 0) {
            const qint64 name = nameOffset + r.U32(node);
            if (!r.Has(name, 6) || !r.Has(name + 6, qint64(r.U16(name)) * 2))
                return QStringLiteral("a name in it points outside the file");
        }
        if (flags & kDirectory) {
            const qint64 count = r.U32(node + 6);
            const qint64 first = r.U32(node + 10);
            if (first <= index || count > nodeCount || first + count > nodeCount)
                return QStringLiteral("its directory tree is damaged");
            for (qint64 child = first; child < first + count; ++child)
                pending.push_back(child);
        } else {
            const qint64 entry = dataOffset + r.U32(node + 10);
            if (!r.Has(entry, 4) || !r.Has(entry + 4, r.U32(entry)))
                return QStringLiteral("a file in it points outside the file");
        }
    }
    return {};
}
