#include "app/TreeSplit.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTreeView>
#include <algorithm>
#include <cmath>

namespace {
// Neither side is squeezed to nothing by the handle, in pixels.
constexpr int kLeastTree = 60;
constexpr int kLeastList = 160;
constexpr int kMostShare = 700;
} // namespace

TreeSplit::TreeSplit(QWidget *window, QList<QTreeView *> trees, QList<QWidget *> followers) : QWidget(window) {
    setObjectName(QStringLiteral("TreeSplit"));
    setCursor(Qt::SplitHCursor);
    setToolTip(QStringLiteral("Drag to widen the tree"));
    for (QTreeView *tree : trees) {
        m_trees << tree;
        // Shown only beside a shown tree: the CD view has none.
        tree->installEventFilter(this);
    }
    for (QWidget *follower : followers)
        m_followers << follower;
    const int span = Right() - Left();
    m_share = span > 0 && !m_trees.isEmpty() ? int(std::lround(m_trees.first()->width() * 1000.0 / span)) : 250;
    Place();
}

int TreeSplit::Left() const { return m_trees.isEmpty() || !m_trees.first() ? 0 : m_trees.first()->x(); }

int TreeSplit::Right() const {
    // The first follower is the reference list: its right edge follows the window's.
    return m_followers.isEmpty() || !m_followers.first() ? Left()
                                                          : m_followers.first()->geometry().right() + 1;
}

void TreeSplit::SetShare(int perMille) {
    m_share = std::clamp(perMille, 1, kMostShare);
    Place();
}

void TreeSplit::Place() {
    if (m_trees.isEmpty() || !m_trees.first() || m_followers.isEmpty() || !m_followers.first())
        return;
    const int left = Left(), right = Right(), span = right - left;
    const int tree = std::clamp(int(std::lround(span * m_share / 1000.0)), kLeastTree,
                                std::max(kLeastTree, span - kLeastList));
    // The list's border overlaps the tree's by a pixel, as the skin lays them out.
    const int listLeft = left + tree - 1;
    const int by = listLeft - m_followers.first()->x();
    for (const QPointer<QTreeView> &t : m_trees)
        if (t)
            t->setGeometry(left, t->y(), tree, t->height());
    if (by != 0)
        for (const QPointer<QWidget> &f : m_followers)
            if (f)
                f->setGeometry(f->x() + by, f->y(), f->width() - by, f->height());
    const QTreeView *reference = m_trees.first();
    setGeometry(listLeft - kHandleWidth / 2, reference->y(), kHandleWidth, reference->height());
    bool treeShown = false;
    for (const QPointer<QTreeView> &t : m_trees)
        treeShown = treeShown || (t && !t->isHidden());
    setVisible(treeShown);
    raise();
}

void TreeSplit::mousePressEvent(QMouseEvent *event) {
    m_dragging = event->button() == Qt::LeftButton;
    event->accept();
}

void TreeSplit::mouseMoveEvent(QMouseEvent *event) {
    if (!m_dragging)
        return;
    const int span = Right() - Left();
    if (span <= 0)
        return;
    const int x = parentWidget()->mapFromGlobal(event->globalPosition().toPoint()).x();
    SetShare(int(std::lround((x - Left()) * 1000.0 / span)));
}

void TreeSplit::mouseReleaseEvent(QMouseEvent *event) {
    m_dragging = false;
    event->accept();
}

bool TreeSplit::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        bool treeShown = false;
        for (const QPointer<QTreeView> &t : m_trees)
            treeShown = treeShown || (t && (t == watched ? event->type() == QEvent::Show : !t->isHidden()));
        setVisible(treeShown);
        if (treeShown)
            raise();
    }
    return QWidget::eventFilter(watched, event);
}
