#pragma once

#include <QList>
#include <QObject>

class QTreeView;

// Keeps a list's column widths in proportion to the list's width, so that the columns grow
// and shrink with the window. Widths set by the user or the program become the new
// proportions. Owned by the list; user-interface thread.
class ColumnFit : public QObject {
    Q_OBJECT

public:
    explicit ColumnFit(QTreeView *list);

    // The list's widths and width now become the proportions kept.
    void Rebase();

    // Column widths in pixels, one per column, 0 for a hidden one.
    QList<int> Widths() const;
    // Sets the shown columns' widths, kept for a list `forListWidth` pixels wide (0: the list's
    // width now): they are scaled to the list's width now, and narrowed in proportion where they
    // would not fit beside the scroll bar. False (nothing changed) when the count does not match
    // the list's columns or a width is out of reason.
    bool SetWidths(const QList<int> &widths, int forListWidth = 0);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The last shown column when the header stretches it to the list's edge, else -1: the
    // header sizes it, so it is neither scaled nor set.
    int StretchedColumn() const;

    QTreeView *m_list;
    int m_baseWidth = 0;
    QList<int> m_baseSections;
    bool m_applying = false;
};
