#include "app/ColumnFit.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeView>
#include <cmath>

namespace {
constexpr int kLeastColumn = 16; // pixels: still a column the user can take hold of
constexpr int kMostColumn = 8192;
} // namespace

ColumnFit::ColumnFit(QTreeView *list) : QObject(list), m_list(list) {
    Rebase();
    list->installEventFilter(this);
    connect(list->header(), &QHeaderView::sectionResized, this, [this](int column) {
        // The stretched column follows the others as the header lays out; only the user's or
        // the program's widths are proportions to keep.
        if (!m_applying && column != StretchedColumn())
            Rebase();
    });
}

int ColumnFit::StretchedColumn() const {
    const QHeaderView *header = m_list->header();
    if (!header->stretchLastSection())
        return -1;
    for (int visual = header->count() - 1; visual >= 0; --visual)
        if (!header->isSectionHidden(header->logicalIndex(visual)))
            return header->logicalIndex(visual);
    return -1;
}

void ColumnFit::Rebase() {
    m_baseWidth = m_list->width();
    m_baseSections.clear();
    for (int c = 0; c < m_list->header()->count(); ++c)
        m_baseSections << m_list->columnWidth(c);
}

QList<int> ColumnFit::Widths() const {
    QList<int> widths;
    for (int c = 0; c < m_list->header()->count(); ++c)
        widths << (m_list->isColumnHidden(c) ? 0 : m_list->columnWidth(c));
    return widths;
}

bool ColumnFit::SetWidths(const QList<int> &widths, int forListWidth) {
    if (widths.size() != m_list->header()->count())
        return false;
    const int stretched = StretchedColumn();
    int total = 0;
    for (int c = 0; c < widths.size(); ++c) {
        if (m_list->isColumnHidden(c))
            continue;
        if (widths[c] < kLeastColumn || widths[c] > kMostColumn)
            return false;
        total += c == stretched ? kLeastColumn : widths[c];
    }
    double scale = forListWidth > 0 ? double(m_list->width()) / forListWidth : 1.0;
    // Room for the columns beside the frame and a vertical scroll bar.
    const int room = m_list->width() - 2 * m_list->frameWidth() - m_list->verticalScrollBar()->sizeHint().width();
    if (total > 0 && room > 0 && total * scale > room)
        scale = double(room) / total;
    m_applying = true;
    for (int c = 0; c < widths.size(); ++c)
        if (!m_list->isColumnHidden(c) && c != stretched)
            m_list->setColumnWidth(c, std::max(kLeastColumn, int(std::floor(widths[c] * scale))));
    m_applying = false;
    Rebase();
    return true;
}

bool ColumnFit::eventFilter(QObject *watched, QEvent *event) {
    // Seen before the list lays out its header for the new width. Back at the base width too:
    // a window that passes through other sizes on its way (the trees take their share after
    // the skin has moved the lists) must end with the columns of its final width.
    if (watched == m_list && event->type() == QEvent::Resize && m_baseWidth > 0 &&
        m_baseSections.size() == m_list->header()->count()) {
        const double scale = double(m_list->width()) / m_baseWidth;
        const int stretched = StretchedColumn();
        m_applying = true;
        for (int c = 0; c < m_baseSections.size(); ++c)
            if (!m_list->isColumnHidden(c) && c != stretched)
                m_list->setColumnWidth(c, std::max(kLeastColumn, int(std::lround(m_baseSections[c] * scale))));
        m_applying = false;
    }
    return QObject::eventFilter(watched, event);
}
