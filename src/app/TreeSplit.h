#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QTreeView;

// The handle between the views' trees and their lists. The trees take a share of the width
// the two sides have together, so both grow with the window; dragging the handle changes the
// share. Widgets whose left edge sits on the lists' left edge (the lists, the radio entry
// panel) follow it and keep their right edges. A child of the main window, above the panes;
// user-interface thread.
class TreeSplit : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHandleWidth = 6; // pixels

    // trees: placed alike, the first is the reference; followers: keep their right edges, the
    // first is the reference list. The share starts as the panes stand now.
    TreeSplit(QWidget *window, QList<QTreeView *> trees, QList<QWidget *> followers);

    // Per mille of the two sides' width that the trees take.
    int Share() const { return m_share; }
    // Out-of-reason values are brought into range; the panes are placed again.
    void SetShare(int perMille);
    // Places trees, followers and the handle for the window's present size; the main window
    // runs it after the skin has moved its children for a new size.
    void Place();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Where the trees start and the lists end, in window pixels.
    int Left() const;
    int Right() const;

    QList<QPointer<QTreeView>> m_trees;
    QList<QPointer<QWidget>> m_followers;
    int m_share = 0;
    bool m_dragging = false;
};
