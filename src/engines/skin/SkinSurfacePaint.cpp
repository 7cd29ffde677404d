/*
 * Turns image bytes into drawable skin images and paints a window's skin in layers: the
 * background, then the objects in list order, then the keyboard focus ring. paintEvent drives this
 * and hands each object to the painter for its kind, which reads m_hover and m_pressed but changes
 * neither. The stretched background is kept in a pixmap and rebuilt when the widget's size or
 * pixel ratio differs from the cached one. Geometry is in logical pixels; code that allocates or
 * reads a pixel buffer multiplies by the device pixel ratio.
 */
#include "engines/skin/SkinSurface.h"

#include "engines/skin/Skin.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

// Drawing the skin: its images, the stretched background, buttons, texts and bars.

std::shared_ptr<SkinImage> SkinImage::FromBytes(const QString &path, const QByteArray &bytes,
                                                QString &errorText) {
    auto image = std::make_shared<SkinImage>();
    // The file extension alone picks the decoder: "Logo.SVG" is parsed as SVG, and any other name
    // goes to QImage, which detects the format from the bytes. Exactly one of m_svg and m_raster
    // is filled, and Draw relies on that.
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        image->m_svg = std::make_unique<QSvgRenderer>(bytes);
        if (!image->m_svg->isValid()) {
            errorText = QStringLiteral("the image \"%1\" is not a valid SVG").arg(path);
            return nullptr;
        }
    } else if (!image->m_raster.loadFromData(bytes)) {
        errorText = QStringLiteral("the image \"%1\" cannot be read").arg(path);
        return nullptr;
    }
    return image;
}

// Defined here because unique_ptr needs the complete QSvgRenderer type to delete it, and the
// header only forward-declares that type.
SkinImage::~SkinImage() = default;

void SkinImage::Draw(QPainter &painter, const QRectF &target) const {
    if (m_svg)
        m_svg->render(&painter, target);
    else
        painter.drawImage(target, m_raster);
}

// Draws the image into a transparent layer of its own, recolours that layer, then copies it to the
// target. Recolouring on the painter directly would also affect what is already painted there.
void SkinImage::DrawTinted(QPainter &painter, const QRectF &target, const QColor &ink) const {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The layer is sized in device pixels and rounded up, so a target 15 wide at ratio 1.5 gets 23
    // pixels rather than losing the last half. An empty target yields a null image and nothing is
    // drawn.
    QImage layer(QSize(int(std::ceil(target.width() * ratio)),
                       int(std::ceil(target.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return;
    layer.setDevicePixelRatio(ratio);
    // A new QImage holds uninitialised memory, and stray alpha there would show up as ink.
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        Draw(p, QRectF(QPointF(0, 0), target.size()));
        // SourceIn multiplies the ink by the alpha already in the layer, so the image's own
        // colours vanish while its soft edges stay. The scope then ends this painter before the
        // layer is read.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(0, 0), target.size()), ink);
    }
    painter.drawImage(target.topLeft(), layer);
}

void SkinSurface::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    const SkinSpec *spec = m_owner->Skin();
    const qreal ratio = painter.device()->devicePixelRatioF();
    if (!spec) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    const SkinImage *background = m_skin->Image(spec->Background);
    if (background) {
        // The cache is compared by size and ratio only. A different background at the same size
        // and ratio is not noticed here, so m_background has to be cleared when the skin changes.
        if (m_background.isNull() || m_backgroundRatio != ratio ||
            m_background.deviceIndependentSize().toSize() != size()) {
            m_background = QPixmap(size() * ratio);
            m_background.setDevicePixelRatio(ratio);
            // Black lies under the transparent parts of a background image.
            m_background.fill(Qt::black);
            PaintStretchedBackground(*background, *spec, ratio);
            m_backgroundRatio = ratio;
        }
        // The target is in logical pixels but a pixmap's source rectangle is in its own pixels: at
        // ratio 2, an exposed area starting at (10, 20) is read from (20, 40).
        painter.drawPixmap(event->rect(), m_background,
                           QRectF(QPointF(event->rect().topLeft()) * ratio,
                                  QSizeF(event->rect().size()) * ratio));
    } else {
        painter.fillRect(event->rect(), QColor(0x16, 0x18, 0x1d));
    }

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const auto &object : m_owner->Objects()) {
        // The two extra pixels cover the halo of an active bar, which reaches that far outside the
        // object's rectangle when the thumb stands at either end.
        if (!event->rect().intersects(object->Rect().adjusted(-2, -2, 2, 2)))
            continue;
        // The painters change pen, brush and font, and PaintText sets a clip; without save and
        // restore these would leak into the next object and the focus ring.
        painter.save();
        switch (object->Spec().Kind) {
        case SkinObjectKind::Button: PaintButton(painter, *object); break;
        case SkinObjectKind::Text: PaintText(painter, *object); break;
        case SkinObjectKind::Bar: PaintBar(painter, *object); break;
        }
        painter.restore();
    }
    if (m_focus && hasFocus()) {
        QPen ring(spec->FocusColor, 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on the path, so an inset of 1 keeps the ring's outer edge
        // on the object's rectangle.
        painter.drawRoundedRect(QRectF(m_focus->Rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
}

// Fills m_background, which must already have its final size and device pixel ratio, because the
// target rectangles below are given in window pixels.
void SkinSurface::PaintStretchedBackground(const SkinImage &background, const SkinSpec &spec, qreal ratio) {
    // Drawn once at the skin's size, then laid out in up to three columns and three rows: the
    // stretch column and row are one pixel wide in the skin and fill the window's growth.
    QImage design(spec.Size * ratio, QImage::Format_ARGB32_Premultiplied);
    design.setDevicePixelRatio(ratio);
    design.fill(Qt::black);
    {
        QPainter p(&design);
        p.setRenderHint(QPainter::Antialiasing);
        background.Draw(p, QRectF(QPointF(0, 0), QSizeF(spec.Size)));
    }
    struct Span {
        int from, length, to, toLength; // skin pixels, then window pixels
    };
    auto spans = [](int line, int size, int extra) {
        std::vector<Span> out;
        if (line < 0 || extra <= 0)
            return std::vector<Span>{{0, size, 0, size}};
        out.push_back({0, line, 0, line});
        out.push_back({line, 1, line, 1 + extra});
        out.push_back({line + 1, size - line - 1, line + 1 + extra, size - line - 1});
        return out;
    };
    const QSize extra = m_owner->Extra();
    QPainter p(&m_background);
    for (const Span &x : spans(spec.Stretch.x(), spec.Size.width(), extra.width()))
        for (const Span &y : spans(spec.Stretch.y(), spec.Size.height(), extra.height())) {
            // A stretch line at 0 leaves the first span empty, and one on the last pixel leaves
            // the third empty.
            if (x.length <= 0 || y.length <= 0)
                continue;
            p.drawImage(QRectF(x.to, y.to, x.toLength, y.toLength), design,
                        QRectF(x.from * ratio, y.from * ratio, x.length * ratio, y.length * ratio));
        }
}

namespace {

// Without a family the application's default font is used. The size is in pixels so that it does
// not depend on the screen's DPI, and hinting is off so that text widths scale evenly with the
// size.
QFont ObjectFont(const SkinObjectSpec &spec) {
    QFont font;
    if (!spec.FontFamily.isEmpty())
        font.setFamilies({spec.FontFamily});
    font.setPixelSize(spec.FontPixelSize);
    font.setBold(spec.FontBold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace

QFont SkinTextFont(const SkinObjectSpec &spec, const QString &text, int width) {
    QFont font = ObjectFont(spec);
    // Three quarters, rounded up: size 14 gives 45 / 4 = 11. Sizes 14, 13 and 12 are then measured
    // in turn, and 11 is returned unmeasured, so the caller must still elide.
    const int smallest = std::max(1, (spec.FontPixelSize * 3 + 3) / 4);
    for (int size = spec.FontPixelSize; size > smallest; --size) {
        font.setPixelSize(size);
        if (QFontMetricsF(font).horizontalAdvance(text) <= width)
            return font;
    }
    font.setPixelSize(smallest);
    return font;
}

// Paints fill and border, face, icon and label in that order, each over the one before.
void SkinSurface::PaintButton(QPainter &painter, const SkinObject &object) {
    const SkinObjectSpec &spec = object.Spec();
    const SkinStyle *style = nullptr;
    if (const SkinSpec *skin = m_owner->Skin(); skin && !spec.Style.isEmpty())
        if (auto it = skin->Styles.constFind(spec.Style); it != skin->Styles.constEnd())
            style = &it.value();
    // A held button looks pressed only while the pointer is over it; dragged off, it falls back to
    // its checked or normal look.
    const bool pressed = m_pressed == &object && m_hover == &object;
    SkinStateLook look;
    // Without a matching style the button still gets white ink; a matching style replaces the
    // whole look, ink included.
    look.Ink = Qt::white;
    if (style) {
        if (pressed)
            look = style->Pressed;
        else if (object.IsChecked())
            look = style->Checked;
        else if (m_hover == &object && !m_pressed)
            look = style->Hover;
        else
            look = style->Normal;
    }
    const QRect r = object.Rect();
    if (look.Fill.isValid() || look.Border.isValid()) {
        painter.setPen(look.Border.isValid() ? QPen(look.Border, 1) : QPen(Qt::NoPen));
        painter.setBrush(look.Fill.isValid() ? QBrush(look.Fill) : QBrush(Qt::NoBrush));
        const qreal radius = style ? style->Radius : 0;
        // The half-pixel inset centres the 1-pixel border on pixel centres, which keeps straight
        // edges sharp under antialiasing.
        painter.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    if (const SkinImage *face = m_skin->Image(look.Face))
        face->Draw(painter, r);
    const QString &iconPath = object.IsAlternate() && !spec.AltIcon.isEmpty() ? spec.AltIcon : spec.Icon;
    if (const SkinImage *icon = m_skin->Image(iconPath)) {
        QRect iconRect = spec.IconRect.translated(r.topLeft());
        // With no icon rectangle given, the icon gets the largest centred square: 24 by 24 in a
        // button of 40 by 24.
        if (spec.IconRect.isEmpty()) {
            const int side = std::min(r.width(), r.height());
            iconRect = QRect(0, 0, side, side);
            iconRect.moveCenter(r.center());
        }
        icon->DrawTinted(painter, iconRect, look.Ink);
    }
    if (!spec.Label.isEmpty()) {
        painter.setFont(ObjectFont(spec));
        painter.setPen(look.Ink);
        QRect labelRect = r;
        int align = Qt::AlignCenter;
        // A negative LabelLeft centres the label; zero or more is the left indent from the
        // button's edge.
        if (spec.LabelLeft >= 0) {
            labelRect.setLeft(r.left() + spec.LabelLeft);
            align = Qt::AlignLeft | Qt::AlignVCenter;
        }
        painter.drawText(labelRect, align, spec.Label);
    }
}

void SkinSurface::PaintText(QPainter &painter, const SkinObject &object) {
    const SkinObjectSpec &spec = object.Spec();
    // The font must be set before the text is elided, since the painter's metrics are those of the
    // font chosen here.
    painter.setFont(SkinTextFont(spec, object.GetObjectText(), object.Rect().width()));
    painter.setPen(spec.Color);
    painter.setClipRect(object.Rect());
    // One line; what does not fit ends in an ellipsis rather than being cut mid-letter.
    const QString text = painter.fontMetrics().elidedText(object.GetObjectText(), Qt::ElideRight,
                                                          object.Rect().width());
    painter.drawText(object.Rect(), spec.Align, text);
}

void SkinSurface::PaintBar(QPainter &painter, const SkinObject &object) {
    const SkinObjectSpec &spec = object.Spec();
    const QRectF r = object.Rect();
    const bool active = m_hover == &object || m_pressed == &object;
    const qreal thumb = spec.ThumbSize;
    // The thumb's centre runs from half a thumb inside the left edge to half a thumb inside the
    // right. For a width of 200 and a thumb of 14, travel is 186 and the centre stays between 7
    // and 193.
    const qreal left = r.left() + thumb / 2;
    const qreal travel = r.width() - thumb;
    const qreal cy = r.top() + r.height() / 2.0;
    const qreal th = spec.TrackHeight;
    const qreal x = left + BarXFromPosition(object.GetBarPosition(), int(travel), spec.Minimum,
                                            spec.Maximum);

    painter.setPen(Qt::NoPen);
    painter.setBrush(spec.TrackColor);
    painter.drawRoundedRect(QRectF(left - th / 2, cy - th / 2, travel + th, th), th / 2, th / 2);
    // The gradient spans the whole travel, not just the filled part, so a colour keeps its place
    // as the bar moves.
    QLinearGradient fill(QPointF(left, 0), QPointF(left + travel, 0));
    fill.setColorAt(0, spec.FillColor);
    fill.setColorAt(1, spec.FillColor2);
    painter.setBrush(fill);
    // Like the track, the fill extends half its height past both ends for the round caps, so it is
    // still a dot when x equals left.
    painter.drawRoundedRect(QRectF(left - th / 2, cy - th / 2, x - left + th, th), th / 2, th / 2);

    if (thumb <= 0)
        return;
    // An idle thumb is drawn 1.5 pixels smaller in radius, so it grows on hover and stays grown
    // while dragged, even with the pointer off the bar.
    const qreal radius = (active ? thumb / 2 : thumb / 2 - 1.5);
    if (active) {
        QColor halo = spec.FillColor;
        halo.setAlpha(70);
        painter.setBrush(halo);
        painter.drawEllipse(QPointF(x, cy), radius + 2, radius + 2);
    }
    painter.setBrush(QColor(0, 0, 0, 90));
    painter.drawEllipse(QPointF(x, cy + 1), radius, radius);
    painter.setBrush(spec.ThumbColor);
    painter.drawEllipse(QPointF(x, cy), radius, radius);
}
