#include "engines/skin/SkinSurface.h"

#include <QMouseEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QToolTip>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "engines/skin/Skin.h"
#include "engines/skin/SkinAccessible.h"

SkinSurface::SkinSurface(TSkin *skin, SkinnedWindow *owner, QWidget *window)
    : QWidget(window), m_skin(skin), m_owner(owner), m_window(window) {
    setObjectName(QStringLiteral("SkinSurface"));
    setMouseTracking(true);
    // Reached by Tab only: a click on a skin button leaves the keyboard focus where it was
    // (a list keeps its Enter and Delete keys).
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(window->rect());
    lower();
    window->installEventFilter(this);
    SkinAccessible::Install();
}

const std::vector<std::unique_ptr<SkinObject>> &SkinSurface::Objects() const {
    return m_owner->Objects();
}

int SkinSurface::IndexOf(const SkinObject *object) const {
    const auto &objects = m_owner->Objects();
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i].get() == object)
            return int(i);
    return -1;
}

void SkinSurface::ResetPointerState() {
    m_hover = nullptr;
    m_pressed = nullptr;
    m_pressedButton = Qt::NoButton;
    m_moving = false;
    m_resizeEdges = {};
    m_focus = nullptr;
    m_wheelRemainder = 0;
}

void SkinSurface::SkinChanged() {
    ResetPointerState();
    m_background = QPixmap();
    m_backgroundRatio = 0;
    ++m_generation;
    SkinAccessible::AnnounceReplaced(this);
    update();
}

void SkinSurface::RedrawObject(const SkinObject *object) {
    // Bars draw their thumb's halo a little outside their rectangle.
    update(object->Rect().adjusted(-3, -3, 3, 3));
}

SkinObject *SkinSurface::ObjectAt(const QPoint &pos) const {
    const auto &objects = m_owner->Objects();
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        if ((*it)->Rect().contains(pos))
            return it->get();
    return nullptr;
}

bool SkinSurface::InDragArea(const QPoint &pos) const {
    const SkinSpec *spec = m_owner->Skin();
    if (!spec)
        return false;
    const QSize extra = m_owner->Extra();
    for (const QRect &r : spec->DragAreas)
        if (StretchRect(r, spec->Stretch, extra).contains(pos))
            return true;
    return false;
}

Qt::Edges SkinSurface::ResizeEdgesAt(const QPoint &pos) const {
    const QWidget *window = m_window->window();
    if (window != m_window || window->minimumSize() == window->maximumSize() ||
        window->isMaximized() || window->isFullScreen())
        return {};
    Qt::Edges edges;
    if (window->minimumWidth() != window->maximumWidth()) {
        if (pos.x() < kResizeBorder)
            edges |= Qt::LeftEdge;
        else if (pos.x() >= width() - kResizeBorder)
            edges |= Qt::RightEdge;
    }
    if (window->minimumHeight() != window->maximumHeight()) {
        if (pos.y() < kResizeBorder)
            edges |= Qt::TopEdge;
        else if (pos.y() >= height() - kResizeBorder)
            edges |= Qt::BottomEdge;
    }
    return edges;
}

void SkinSurface::ShowResizeCursor(Qt::Edges edges) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        shape = Qt::SizeFDiagCursor;
    else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        shape = Qt::SizeBDiagCursor;
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        shape = Qt::SizeHorCursor;
    else if (edges & (Qt::TopEdge | Qt::BottomEdge))
        shape = Qt::SizeVerCursor;
    if (shape == Qt::ArrowCursor)
        unsetCursor();
    else
        setCursor(shape);
}

void SkinSurface::FollowResize(const QPoint &globalPos) {
    // Without a window manager's resize the pointer's travel sizes the window; the edge not
    // dragged stays where it was, and the minimum size holds.
    QWidget *window = m_window->window();
    const QPoint d = globalPos - m_resizeStart;
    QRect g = m_resizeGeometry;
    const QSize least = window->minimumSize();
    if (m_resizeEdges & Qt::LeftEdge)
        g.setLeft(std::min(g.left() + d.x(), g.right() + 1 - least.width()));
    if (m_resizeEdges & Qt::RightEdge)
        g.setRight(std::max(g.right() + d.x(), g.left() + least.width() - 1));
    if (m_resizeEdges & Qt::TopEdge)
        g.setTop(std::min(g.top() + d.y(), g.bottom() + 1 - least.height()));
    if (m_resizeEdges & Qt::BottomEdge)
        g.setBottom(std::max(g.bottom() + d.y(), g.top() + least.height() - 1));
    window->setGeometry(g);
}

bool SkinSurface::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window) {
        if (event->type() == QEvent::Resize) {
            setGeometry(m_window->rect());
            m_owner->Fit();
        }
        else if (event->type() == QEvent::ChildAdded)
            lower();
    }
    return QWidget::eventFilter(watched, event);
}

bool SkinSurface::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const SkinObject *object = ObjectAt(help->pos());
        if (object && !object->CurrentTip().isEmpty())
            QToolTip::showText(help->globalPos(), object->CurrentTip(), this, object->Rect());
        else
            QToolTip::hideText();
        return true;
    }
    // Space and Enter press the focused button before the window's shortcuts see them.
    if (event->type() == QEvent::ShortcutOverride && m_focus &&
        m_focus->Spec().Kind == SkinObjectKind::Button) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void SkinSurface::SetHover(SkinObject *object) {
    if (m_hover == object)
        return;
    if (m_hover)
        RedrawObject(m_hover);
    m_hover = object;
    if (m_hover)
        RedrawObject(m_hover);
}

void SkinSurface::TrackBar(SkinObject *bar, int x) {
    const SkinObjectSpec &spec = bar->Spec();
    const int thumb = spec.ThumbSize;
    const int position = BarPositionFromX(x, thumb / 2, bar->Rect().width() - thumb, spec.Minimum,
                                          spec.Maximum);
    if (position == bar->GetBarPosition())
        return;
    bar->SetBarPosition(position);
    emit m_skin->OnScrollTrack(bar, position);
}

void SkinSurface::mousePressEvent(QMouseEvent *event) {
    const QPoint pos = event->position().toPoint();
    SkinObject *object = ObjectAt(pos);
    if (!object) {
        const Qt::Edges edges = event->button() == Qt::LeftButton ? ResizeEdgesAt(pos) : Qt::Edges();
        if (edges) {
            QWindow *handle = m_window->window()->windowHandle();
            if (!handle || !handle->startSystemResize(edges)) {
                m_resizeEdges = edges;
                m_resizeStart = event->globalPosition().toPoint();
                m_resizeGeometry = m_window->window()->geometry();
            }
            return;
        }
        if (event->button() == Qt::LeftButton && InDragArea(pos)) {
            QWindow *handle = m_window->window()->windowHandle();
            if (!handle || !handle->startSystemMove()) {
                m_moving = true;
                m_moveOffset = event->globalPosition().toPoint() - m_window->window()->pos();
            }
        }
        return;
    }
    if (m_pressed)
        return; // a second button while one is held changes nothing
    m_pressed = object;
    m_pressedButton = event->button();
    SetHover(object);
    RedrawObject(object);
    const QPoint local = pos - object->Rect().topLeft();
    // The position follows the pointer before listeners read it on mouse down.
    if (object->Spec().Kind == SkinObjectKind::Bar && event->button() == Qt::LeftButton)
        TrackBar(object, local.x());
    if (m_pressed != object)
        return;
    emit m_skin->OnMouseDown(object, event->button(), local.x(), local.y());
}

void SkinSurface::mouseMoveEvent(QMouseEvent *event) {
    const QPoint pos = event->position().toPoint();
    if (m_moving) {
        m_window->window()->move(event->globalPosition().toPoint() - m_moveOffset);
        return;
    }
    if (m_resizeEdges) {
        FollowResize(event->globalPosition().toPoint());
        return;
    }
    if (!m_pressed)
        ShowResizeCursor(ObjectAt(pos) ? Qt::Edges() : ResizeEdgesAt(pos));
    if (m_pressed) {
        if (m_pressed->Spec().Kind == SkinObjectKind::Bar && m_pressedButton == Qt::LeftButton) {
            TrackBar(m_pressed, pos.x() - m_pressed->Rect().left());
        } else {
            // A held button shows pressed only while the pointer stays on it.
            SkinObject *over = m_pressed->Rect().contains(pos) ? m_pressed : nullptr;
            if (over != m_hover) {
                m_hover = over;
                RedrawObject(m_pressed);
            }
        }
        return;
    }
    SetHover(ObjectAt(pos));
}

void SkinSurface::mouseReleaseEvent(QMouseEvent *event) {
    const QPoint pos = event->position().toPoint();
    if (m_moving) {
        m_moving = false;
        return;
    }
    if (m_resizeEdges) {
        FollowResize(event->globalPosition().toPoint());
        m_resizeEdges = {};
        return;
    }
    SkinObject *object = m_pressed;
    if (!object || event->button() != m_pressedButton)
        return;
    const bool isBar = object->Spec().Kind == SkinObjectKind::Bar;
    const QPoint local = pos - object->Rect().topLeft();
    if (isBar && event->button() == Qt::LeftButton)
        TrackBar(object, local.x());
    if (m_pressed != object)
        return;
    m_pressed = nullptr;
    m_pressedButton = Qt::NoButton;
    SetHover(ObjectAt(pos));
    RedrawObject(object);
    emit m_skin->OnMouseUp(object, event->button(), local.x(), local.y());
    // The listener may have replaced the objects (another skin selected).
    if (ObjectAt(pos) != object || event->button() != Qt::LeftButton)
        return;
    if (!object->Spec().Group.isEmpty())
        m_owner->CheckObject(object);
    emit m_skin->OnClick(object);
}

void SkinSurface::leaveEvent(QEvent *event) {
    if (!m_pressed)
        SetHover(nullptr);
    QWidget::leaveEvent(event);
}

std::vector<SkinObject *> SkinSurface::FocusChain() const {
    std::vector<SkinObject *> chain;
    for (const auto &object : m_owner->Objects())
        if (object->Spec().Kind != SkinObjectKind::Text)
            chain.push_back(object.get());
    return chain;
}

void SkinSurface::SetFocusObject(SkinObject *object) {
    if (m_focus == object)
        return;
    if (m_focus)
        RedrawObject(m_focus);
    m_focus = object;
    if (m_focus)
        RedrawObject(m_focus);
    if (hasFocus())
        SkinAccessible::AnnounceFocus(this, m_focus);
}

void SkinSurface::focusInEvent(QFocusEvent *event) {
    const std::vector<SkinObject *> chain = FocusChain();
    if (!chain.empty()) {
        if (event->reason() == Qt::BacktabFocusReason)
            SetFocusObject(chain.back());
        else if (event->reason() == Qt::TabFocusReason || !m_focus)
            SetFocusObject(chain.front());
    }
    if (m_focus)
        RedrawObject(m_focus);
    QWidget::focusInEvent(event);
    SkinAccessible::AnnounceFocus(this, m_focus);
}

void SkinSurface::focusOutEvent(QFocusEvent *event) {
    if (m_focus)
        RedrawObject(m_focus);
    QWidget::focusOutEvent(event);
}

bool SkinSurface::focusNextPrevChild(bool next) {
    // Tab walks the skin's objects first; past either end it leaves for the window's controls.
    const std::vector<SkinObject *> chain = FocusChain();
    const auto at = std::find(chain.begin(), chain.end(), m_focus);
    if (hasFocus() && at != chain.end()) {
        if (next && at + 1 != chain.end()) {
            SetFocusObject(*(at + 1));
            return true;
        }
        if (!next && at != chain.begin()) {
            SetFocusObject(*(at - 1));
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void SkinSurface::ActivateButton(SkinObject *button) {
    const QPoint centre = button->Rect().center() - button->Rect().topLeft();
    emit m_skin->OnMouseDown(button, Qt::LeftButton, centre.x(), centre.y());
    emit m_skin->OnMouseUp(button, Qt::LeftButton, centre.x(), centre.y());
    if (!button->Spec().Group.isEmpty())
        m_owner->CheckObject(button);
    emit m_skin->OnClick(button);
}

void SkinSurface::StepBar(SkinObject *bar, int position) {
    const SkinObjectSpec &spec = bar->Spec();
    position = std::clamp(position, spec.Minimum, spec.Maximum);
    if (position == bar->GetBarPosition())
        return;
    bar->SetBarPosition(position);
    emit m_skin->OnScrollTrack(bar, position);
    // The pointer's x where that position lies, for listeners that read it from the release.
    const int x = spec.ThumbSize / 2 +
                  int(std::lround(BarXFromPosition(position, bar->Rect().width() - spec.ThumbSize,
                                                   spec.Minimum, spec.Maximum)));
    const int y = bar->Rect().height() / 2;
    emit m_skin->OnMouseDown(bar, Qt::LeftButton, x, y);
    emit m_skin->OnMouseUp(bar, Qt::LeftButton, x, y);
}

void SkinSurface::keyPressEvent(QKeyEvent *event) {
    SkinObject *object = m_focus;
    if (!object || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    const SkinObjectSpec &spec = object->Spec();
    const int key = event->key();
    if (spec.Kind == SkinObjectKind::Button &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        ActivateButton(object);
        return;
    }
    if (spec.Kind == SkinObjectKind::Bar) {
        const int position = object->GetBarPosition();
        const int page = std::max(spec.Step, (spec.Maximum - spec.Minimum) / 10);
        switch (key) {
        case Qt::Key_Left: case Qt::Key_Down: StepBar(object, position - spec.Step); return;
        case Qt::Key_Right: case Qt::Key_Up: StepBar(object, position + spec.Step); return;
        case Qt::Key_PageDown: StepBar(object, position - page); return;
        case Qt::Key_PageUp: StepBar(object, position + page); return;
        case Qt::Key_Home: StepBar(object, spec.Minimum); return;
        case Qt::Key_End: StepBar(object, spec.Maximum); return;
        default: break;
        }
    }
    QWidget::keyPressEvent(event);
}

void SkinSurface::wheelEvent(QWheelEvent *event) {
    SkinObject *object = ObjectAt(event->position().toPoint());
    if (!object || object->Spec().Kind != SkinObjectKind::Bar || m_pressed) {
        event->ignore();
        return;
    }
    // Away from the user (or to the right) raises; a touchpad's small deltas add up to notches.
    const QPoint delta = event->angleDelta();
    m_wheelRemainder += delta.y() != 0 ? delta.y() : -delta.x();
    const int notches = m_wheelRemainder / 120;
    m_wheelRemainder %= 120;
    if (notches != 0)
        StepBar(object, object->GetBarPosition() + notches * object->Spec().Step);
    event->accept();
}
