/*
 * Keeps a tree of texts under a hidden root and serves it to Qt views as a one-column model. Each
 * parent owns its children, and a model index carries the node's address, so an index is turned
 * into a node and back without a lookup table. Every change to the tree is announced by a begin
 * and end pair, which views rely on. NextNode's depth-first walk is the base for positions,
 * counting, text search and the file form. That file form is written by ToText and read by
 * FromText, which rebuilds the levels from leading tabs.
 */
#include "core/TextTreeModel.h"

#include "core/AnsiText.h"
#include "core/AtomicFile.h"
#include "core/TunviraError.h"

#include <QFile>

// Children are held by pointer, so a node's address stays the same when its siblings' vector grows
// or shifts. Indexes depend on that.
struct TextTreeModel::Node {
    QString text;
    Node *parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;

    // Searches the parent's list, so the cost grows with the number of siblings. The root gives 0.
    int Row() const {
        if (!parent)
            return 0;
        for (size_t i = 0; i < parent->children.size(); ++i)
            if (parent->children[i].get() == this)
                return static_cast<int>(i);
        return 0;
    }
};

TextTreeModel::TextTreeModel(QObject *parent) : QAbstractItemModel(parent), m_root(new Node) {}
TextTreeModel::~TextTreeModel() = default;

// An invalid index stands for the hidden root, so top-level nodes are handled like any other
// children.
TextTreeModel::Node *TextTreeModel::NodeOf(const QModelIndex &index) const {
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : m_root.get();
}

// The reverse of NodeOf: the root becomes the invalid index and is never shown as a node.
QModelIndex TextTreeModel::IndexOf(Node *node) const {
    if (!node || node == m_root.get())
        return {};
    return createIndex(node->Row(), 0, node);
}

QModelIndex TextTreeModel::index(int row, int column, const QModelIndex &parent) const {
    Node *p = NodeOf(parent);
    if (column != 0 || row < 0 || row >= static_cast<int>(p->children.size()))
        return {};
    return createIndex(row, 0, p->children[row].get());
}

QModelIndex TextTreeModel::parent(const QModelIndex &child) const {
    if (!child.isValid())
        return {};
    return IndexOf(NodeOf(child)->parent);
}

int TextTreeModel::rowCount(const QModelIndex &parent) const {
    // By Qt's custom only column 0 has children.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return static_cast<int>(NodeOf(parent)->children.size());
}

int TextTreeModel::columnCount(const QModelIndex &) const { return 1; }

QVariant TextTreeModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return NodeOf(index)->text;
}

void TextTreeModel::Clear() {
    beginResetModel();
    m_root->children.clear();
    endResetModel();
}

QModelIndex TextTreeModel::AddChild(const QModelIndex &parent, const QString &text) {
    return InsertChild(parent, rowCount(parent), text);
}

QModelIndex TextTreeModel::InsertChild(const QModelIndex &parent, int row, const QString &text) {
    Node *p = NodeOf(parent);
    // A row out of range is pulled to the nearest end: with 3 children, -1 inserts at 0 and 9
    // inserts at 3.
    row = std::clamp(row, 0, static_cast<int>(p->children.size()));
    beginInsertRows(parent, row, row);
    auto node = std::make_unique<Node>();
    node->text = CleanText(text);
    node->parent = p;
    // Kept because the move into the vector empties `node`, and the returned index still needs the
    // address.
    Node *raw = node.get();
    p->children.insert(p->children.begin() + row, std::move(node));
    endInsertRows();
    return createIndex(row, 0, raw);
}

// The node's whole subtree goes with it, and indexes to any of those nodes must not be used
// afterwards.
void TextTreeModel::RemoveNode(const QModelIndex &node) {
    if (!node.isValid())
        return;
    Node *n = NodeOf(node);
    const int row = n->Row();
    beginRemoveRows(parent(node), row, row);
    n->parent->children.erase(n->parent->children.begin() + row);
    endRemoveRows();
}

void TextTreeModel::RemoveChildren(const QModelIndex &node) {
    Node *n = NodeOf(node);
    // With no children the announced range would be 0 to -1, which Qt does not accept.
    if (n->children.empty())
        return;
    beginRemoveRows(node, 0, static_cast<int>(n->children.size()) - 1);
    n->children.clear();
    endRemoveRows();
}

// Each control character is replaced by one blank, so the length stays the same: "A\tB" becomes "A
// B".
QString TextTreeModel::CleanText(const QString &text) {
    QString clean = text;
    for (QChar &c : clean)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    return clean;
}

QString TextTreeModel::Text(const QModelIndex &node) const {
    return node.isValid() ? NodeOf(node)->text : QString();
}

// A top-level node has depth 0. An invalid index has -1, because the loop never runs for the root.
int TextTreeModel::Depth(const QModelIndex &node) const {
    int depth = -1;
    for (Node *n = NodeOf(node); n && n != m_root.get(); n = n->parent)
        ++depth;
    return depth;
}

// Goes to the first child if there is one, else to the next sibling, else to the next sibling of
// the nearest ancestor that has one. An invalid index gives an invalid one, not the first node.
QModelIndex TextTreeModel::NextNode(const QModelIndex &node) const {
    Node *n = node.isValid() ? NodeOf(node) : nullptr;
    if (!n)
        return {};
    if (!n->children.empty())
        return IndexOf(n->children.front().get());
    // For A with children B and C, followed by D: C is row 1 of 2, so the walk climbs to A, whose
    // next sibling D is returned. Reaching the root means the walk is over.
    while (n && n != m_root.get()) {
        Node *p = n->parent;
        const size_t row = static_cast<size_t>(n->Row());
        if (row + 1 < p->children.size())
            return IndexOf(p->children[row + 1].get());
        n = p;
    }
    return {};
}

// Walks from the first node, so the cost grows with the position. A position past the last node
// gives an invalid index.
QModelIndex TextTreeModel::NodeAt(int absoluteIndex) const {
    if (absoluteIndex < 0)
        return {};
    QModelIndex node = index(0, 0);
    for (int i = 0; i < absoluteIndex && node.isValid(); ++i)
        node = NextNode(node);
    return node;
}

// Compares node addresses. An invalid target has a null one, which no node matches, so it gives
// -1.
int TextTreeModel::AbsoluteIndexOf(const QModelIndex &target) const {
    int i = 0;
    for (QModelIndex node = index(0, 0); node.isValid(); node = NextNode(node), ++i)
        if (node.internalPointer() == target.internalPointer())
            return i;
    return -1;
}

int TextTreeModel::NodeCount() const {
    int count = 0;
    for (QModelIndex node = index(0, 0); node.isValid(); node = NextNode(node))
        ++count;
    return count;
}

// Both sides are upper-cased and compared whole; a partial match does not count.
QModelIndex TextTreeModel::FindNodeByText(const QString &text) const {
    const QString wanted = text.toUpper();
    for (QModelIndex node = index(0, 0); node.isValid(); node = NextNode(node))
        if (NodeOf(node)->text.toUpper() == wanted)
            return node;
    return {};
}

QByteArray TextTreeModel::ToText() const {
    QByteArray out;
    for (QModelIndex node = index(0, 0); node.isValid(); node = NextNode(node)) {
        // Depth equals the number of tabs: "Radio Stations" has none, "Alternative" under it one,
        // and "College" under that two.
        out.append(QByteArray(Depth(node), '\t'));
        out.append(NodeOf(node)->text.toUtf8());
        out.append("\r\n");
    }
    return out;
}

void TextTreeModel::FromText(const QByteArray &text) {
    beginResetModel();
    m_root->children.clear();
    // Every line break form counts: CR LF, CR, LF.
    QByteArray normal = text;
    // CR LF goes first; otherwise its CR would become a second line break and upset the line
    // numbers.
    normal.replace("\r\n", "\n");
    normal.replace('\r', '\n');
    // The last node read and its depth are all that is needed to place the next line.
    Node *previous = nullptr;
    int previousDepth = 0;
    int lineNumber = 0;
    for (const QByteArray &line : normal.split('\n')) {
        // Counted before empty lines are skipped, so the number in an error matches the line in
        // the file.
        ++lineNumber;
        if (line.isEmpty())
            continue;
        // Only tabs are depth: a text may itself begin with blanks.
        int depth = 0;
        while (depth < line.size() && line[depth] == '\t')
            ++depth;
        // Only tabs on what would be a top-level line: a top-level node without text is written
        // as an empty line, which reads back as nothing, so it is read as that blank line now.
        // Deeper, such a line keeps its tabs when written and stays a node.
        if (!previous && depth == line.size())
            continue;
        auto node = std::make_unique<Node>();
        node->text = AnsiText::Decode(line.mid(depth));
        Node *parentNode = m_root.get();
        // The first node is placed at the top level whatever its tabs say, and later lines are
        // measured from depth 0.
        if (!previous) {
            depth = 0;
        } else if (depth > previousDepth + 1) {
            // The reset must be closed before the throw, or the views would stay in the middle of
            // it.
            endResetModel();
            throw TunviraError(QStringLiteral("Invalid tree file: line %1 is more than one level "
                                              "deeper than the line before it.")
                                   .arg(lineNumber));
        } else if (depth == previousDepth + 1) {
            parentNode = previous;
        } else {
            // Climbs from the last node to its ancestor at this line's depth; the new node becomes
            // that ancestor's sibling. From depth 2 to depth 0 it climbs twice, and at equal depth
            // not at all.
            Node *sibling = previous;
            for (int d = previousDepth; d > depth; --d)
                sibling = sibling->parent;
            parentNode = sibling->parent;
        }
        node->parent = parentNode;
        previous = node.get();
        previousDepth = depth;
        parentNode->children.push_back(std::move(node));
    }
    endResetModel();
}

// A save to the path set by KeepFileUnwritten returns without an error, so the caller is not told
// that nothing was written.
void TextTreeModel::SaveFile(const QString &path) const {
    if (!m_unwritable.isEmpty() && path == m_unwritable)
        return;
    AtomicFile::Replace(path, ToText());
}

QString TextTreeModel::SaveFileTellingOnce(const QString &path) const {
    try {
        SaveFile(path);
    } catch (const TunviraError &e) {
        // The same message as last time is kept quiet. A different one is returned and remembered
        // in its place.
        if (e.Message() == m_saveFailure)
            return {};
        m_saveFailure = e.Message();
        return m_saveFailure;
    }
    // A save that works forgets the old failure, so the same message is told again if it comes
    // back later.
    m_saveFailure.clear();
    return {};
}

// The current tree is replaced only once the file is open; a failed open leaves it as it was.
void TextTreeModel::LoadFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TunviraError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    FromText(file.readAll());
}

void TextTreeModel::BuildStationTree() {
    static const std::pair<const char *, QStringList> kGenres[] = {
        {"Alternative", {"College", "Industrial", "Punk", "Hardcore", "Ska"}},
        {"Americana", {"Blues", "Folk", "Cajun", "Bluegrass"}},
        {"Classical", {"Contemporary", "Opera", "Symphonic"}},
        {"Country", {"Western Swing", "New Country", "Blue Grass"}},
        {"Electronic",
         {"Ambient", "Drum and Bass", "Trance", "Techno", "House", "Downtempo", "Breakbeat",
          "Acid Jazz"}},
        {"Hip-Hop/Rap", {"Hardcore", "Alternative", "Turntablism", "Old School", "New School"}},
        {"Jazz", {"Latin", "Swing", "Big Band", "Classic", "Smooth", "Acid Jazz"}},
        {"Pop/Rock", {"Oldies", "Classic", "80s", "Top40", "Metal", "Rock", "Pop"}},
        {"R&B/Soul", {"Contemporary", "Classic", "Funk", "Smooth", "Urban"}},
        {"Spirritual", {"Pop", "Rock", "Alternative", "Gospel", "Country"}},
        {"Spoken", {"Talk", "Comedy", "Spoken Word"}},
        {"World", {"Reggae/Island", "African", "Latin", "European", "Middle Eastern", "Asian"}},
        {"Other/Mixed", {"Eclectic", "Film/Show", "Instrumental"}},
    };
    Clear();
    AddChild({}, QStringLiteral("Now Playing"));
    // This index stays good while the genres are added, because nothing is inserted before it at
    // the top level.
    const QModelIndex stations = AddChild({}, QStringLiteral("Radio Stations"));
    for (const auto &[genre, subGenres] : kGenres) {
        const QModelIndex g = AddChild(stations, QString::fromLatin1(genre));
        for (const QString &sub : subGenres)
            AddChild(g, sub);
    }
    AddChild({}, QStringLiteral("History"));
    AddChild({}, QStringLiteral("Favorites"));
}

// "All Title" gets 27 children: the letters A to Z, then "Extra".
void TextTreeModel::BuildLibraryTree() {
    Clear();
    AddChild({}, QStringLiteral("Now Playing"));
    const QModelIndex all = AddChild({}, QStringLiteral("All Title"));
    for (char c = 'A'; c <= 'Z'; ++c)
        AddChild(all, QString(QChar(c)));
    AddChild(all, QStringLiteral("Extra"));
    AddChild({}, QStringLiteral("My Artist"));
    AddChild({}, QStringLiteral("My Album"));
    AddChild({}, QStringLiteral("Favorites"));
}
