#pragma once

#include <QAbstractItemModel>
#include <QStringList>
#include <memory>
#include <vector>

// A tree of text nodes, shown by the station tree `tv` and the library tree `tv2`.
// Needs only QtCore so the tree rules are tested without widgets.
class TextTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TextTreeModel(QObject *parent = nullptr);
    ~TextTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void Clear();
    // Appends a child (parent invalid: a top-level node) and returns it.
    QModelIndex AddChild(const QModelIndex &parent, const QString &text);
    QModelIndex InsertChild(const QModelIndex &parent, int row, const QString &text);
    void RemoveNode(const QModelIndex &node);
    void RemoveChildren(const QModelIndex &node);
    QString Text(const QModelIndex &node) const;
    // A node's text as the tree keeps it: control characters (line breaks, tabs) become
    // blanks, so no text can change the shape of the tree file.
    static QString CleanText(const QString &text);
    int Depth(const QModelIndex &node) const;

    // Depth-first position, counted from 0 over the whole tree (the "absolute index").
    QModelIndex NodeAt(int absoluteIndex) const;
    int AbsoluteIndexOf(const QModelIndex &node) const;
    int NodeCount() const;
    // Next node in depth-first order, invalid after the last.
    QModelIndex NextNode(const QModelIndex &node) const;

    // First node in depth-first order whose text equals text, ignoring letter case.
    QModelIndex FindNodeByText(const QString &text) const;

    // Tree text file: one line per node, a tab per level, CR LF. Only tabs count as depth
    // when reading, so texts keep leading blanks.
    QByteArray ToText() const;
    // Replaces the tree. Throws TunviraError on a line more than one level deeper than the
    // line before; the nodes read up to it stay.
    void FromText(const QByteArray &text);
    // Saves atomically; throws TunviraError when the file cannot be written.
    void SaveFile(const QString &path) const;
    // A damaged file that could not be put aside: later saves to it are skipped, so the
    // user's only copy is never written over.
    void KeepFileUnwritten(const QString &path) { m_unwritable = path; }
    // SaveFile for the saves a view change or an edit makes on the way: returns the failure's
    // message the first time it happens, and empty when the save worked or failed the same way
    // the last time, so a full disk is said once instead of at every click.
    QString SaveFileTellingOnce(const QString &path) const;
    // Throws TunviraError when the file cannot be read or has a bad line.
    void LoadFile(const QString &path);

    // The trees a fresh installation shows.
    void BuildStationTree();
    void BuildLibraryTree();

private:
    struct Node;
    Node *NodeOf(const QModelIndex &index) const;
    QModelIndex IndexOf(Node *node) const;
    std::unique_ptr<Node> m_root;
    QString m_unwritable;
    mutable QString m_saveFailure;
};
