#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <memory>
#include <vector>

class QFont;
class QPainter;
class QSvgRenderer;
class SkinObject;
struct SkinObjectSpec;
struct SkinSpec;
class SkinnedWindow;
class TSkin;

// One image of a skin bundle: SVG drawn as vectors (crisp at any scale) or a raster image.
class SkinImage {
public:
    // Nullptr with errorText set when the bytes are no image.
    static std::shared_ptr<SkinImage> FromBytes(const QString &path, const QByteArray &bytes,
                                                QString &errorText);
    ~SkinImage();
    void Draw(QPainter &painter, const QRectF &target) const;
    // Drawn in one colour, keeping only the image's coverage (icons take the state's ink).
    void DrawTinted(QPainter &painter, const QRectF &target, const QColor &ink) const;

private:
    std::unique_ptr<QSvgRenderer> m_svg;
    QImage m_raster;
};

// The font a text object draws `text` in within `width` logical pixels: the skin's font, made
// smaller (down to three quarters) when the text would not fit whole, so that a longer text
// such as "R:" before a time stays readable; only what does not fit then is elided.
QFont SkinTextFont(const SkinObjectSpec &spec, const QString &text, int width);

// The widget that paints a window's skin. It is a child of the skinned window kept below every
// other child, so the window's own controls sit on top and the surface receives the mouse
// wherever no control covers the skin.
class SkinSurface : public QWidget {
    Q_OBJECT

public:
    SkinSurface(TSkin *skin, SkinnedWindow *owner, QWidget *window);

    // Drops hover, press and drag state; called when the objects are replaced.
    void ResetPointerState();
    void RedrawObject(const SkinObject *object);
    SkinObject *ObjectAt(const QPoint &pos) const;
    void SkinChanged();
    // The object the keyboard acts on while the surface has the focus; nullptr when none.
    SkinObject *FocusObject() const { return m_focus; }
    // The skin's objects, bottom first; replaced, and Generation() grows, when another skin is
    // selected.
    const std::vector<std::unique_ptr<SkinObject>> &Objects() const;
    int IndexOf(const SkinObject *object) const;
    int Generation() const { return m_generation; }
    // For assistive tools: a button pressed as Space presses it, a bar moved as the keys move it.
    void Press(SkinObject *button) { ActivateButton(button); }
    void MoveBar(SkinObject *bar, int position) { StepBar(bar, position); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void PaintButton(QPainter &painter, const SkinObject &object);
    void PaintText(QPainter &painter, const SkinObject &object);
    void PaintBar(QPainter &painter, const SkinObject &object);
    void TrackBar(SkinObject *bar, int x);
    void SetHover(SkinObject *object);
    // Moves a bar as a click at that position would: the listeners see the new position, a
    // mouse down and a mouse up (so the seek bar seeks once).
    void StepBar(SkinObject *bar, int position);
    // A button pressed from the keyboard: mouse down, up and click, as the pointer gives them.
    void ActivateButton(SkinObject *button);
    std::vector<SkinObject *> FocusChain() const;
    void SetFocusObject(SkinObject *object);
    bool InDragArea(const QPoint &pos) const;
    // The window edges a press at pos would drag; none when the window keeps its size.
    Qt::Edges ResizeEdgesAt(const QPoint &pos) const;
    void ShowResizeCursor(Qt::Edges edges);
    void FollowResize(const QPoint &globalPos);
    void PaintStretchedBackground(const SkinImage &background, const SkinSpec &spec, qreal ratio);

    static constexpr int kResizeBorder = 5; // pixels along the window's edges that resize it

    TSkin *m_skin;
    SkinnedWindow *m_owner;
    QWidget *m_window;
    SkinObject *m_hover = nullptr;
    SkinObject *m_pressed = nullptr;
    SkinObject *m_focus = nullptr;
    int m_generation = 0;
    int m_wheelRemainder = 0; // eighths of a degree not yet worth a notch
    Qt::MouseButton m_pressedButton = Qt::NoButton;
    bool m_moving = false; // the window follows the pointer (no system move available)
    QPoint m_moveOffset;
    Qt::Edges m_resizeEdges; // the window follows the pointer's resize (no system resize)
    QPoint m_resizeStart;
    QRect m_resizeGeometry;
    QPixmap m_background; // cached at m_backgroundRatio device pixels per pixel
    qreal m_backgroundRatio = 0;
};
