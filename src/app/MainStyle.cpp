#include "app/MainStyle.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOption>
#include <QStyleFactory>
#include <QToolTip>

QString MainWindowControlsStyle() {
    return QStringLiteral(R"(
QTreeView, QTreeWidget {
    background: #151820; alternate-background-color: #181c24; color: #d8dee9;
    border: 1px solid #262b35; border-radius: 4px; outline: 0;
    selection-background-color: #2c5a8c; selection-color: #ffffff;
}
QTreeView:focus, QTreeWidget:focus { border: 1px solid #4da3ff; }
QTreeView::item { padding: 2px 2px; }
QTreeView::item:hover { background: #1f2430; color: #d8dee9; }
QTreeView::item:selected { background: #2c5a8c; color: #ffffff; }
QHeaderView::section {
    background: #1b1f27; color: #8b95a5; border: none; border-bottom: 1px solid #262b35;
    border-right: 1px solid #262b35; padding: 3px 6px; font-weight: 600;
}
QFrame#panel_radio, QFrame#pan_search, QFrame#panel_state, QWidget#Panel_convert {
    background: #1b1f27; border: 1px solid #2b313c; border-radius: 6px; color: #d8dee9;
}
QLabel { color: #d8dee9; background: transparent; border: none; }
QLineEdit, QComboBox {
    background: #0f1216; color: #e5e9f0; border: 1px solid #2b313c; border-radius: 4px;
    padding: 2px 6px; selection-background-color: #2c5a8c;
}
QLineEdit:focus, QComboBox:focus { border-color: #3f8fd8; }
QComboBox QAbstractItemView { background: #151820; color: #d8dee9; selection-background-color: #2c5a8c; }
QPushButton {
    background: #262c37; color: #e5e9f0; border: 1px solid #323a47; border-radius: 4px;
    padding: 3px 10px;
}
QPushButton:hover { background: #2f3744; }
QPushButton:focus { border-color: #4da3ff; }
QFrame#pan_search QPushButton { padding: 1px 8px; }
QFrame#pan_search QComboBox, QFrame#pan_search QLineEdit { padding: 0px 6px; }
QPushButton:pressed { background: #1d222b; }
QPushButton:disabled { color: #5c6675; }
QProgressBar {
    background: #0f1216; border: 1px solid #2b313c; border-radius: 4px; color: #d8dee9;
    text-align: center;
}
QProgressBar::chunk { background: #3f8fd8; border-radius: 3px; }
QScrollBar:vertical { background: #151820; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: #323a47; border-radius: 4px; min-height: 24px; }
QScrollBar:horizontal { background: #151820; height: 10px; margin: 0; }
QScrollBar::handle:horizontal { background: #323a47; border-radius: 4px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
)");
}

namespace {

// Colours of the skin (skins/default): page, card, text, accent.
const QColor kWindow(0x1b, 0x1f, 0x27);
const QColor kBase(0x0f, 0x12, 0x16);
const QColor kAlternate(0x18, 0x1c, 0x24);
const QColor kText(0xd8, 0xde, 0xe9);
const QColor kBrightText(0xff, 0xff, 0xff);
const QColor kButton(0x26, 0x2c, 0x37);
const QColor kHighlight(0x2c, 0x5a, 0x8c);
const QColor kDisabledText(0x80, 0x8a, 0x9a);
const QColor kLink(0x5a, 0xa8, 0xf0);
const QColor kEdge(0x3a, 0x42, 0x50);

// Paints one message-box icon in a 64-unit square scaled to the rectangle asked for, so a
// 200 % screen gets an icon drawn at its own resolution rather than an enlarged one.
class MessageIconEngine : public QIconEngine {
public:
    explicit MessageIconEngine(QMessageBox::Icon kind) : m_kind(kind) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const qreal side = std::min(rect.width(), rect.height());
        painter->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / 64.0, side / 64.0);
        Draw(*painter);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // size is in device pixels already; scale only marks the pixmap for its screen.
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        }
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine *clone() const override { return new MessageIconEngine(m_kind); }
    QString key() const override { return QStringLiteral("tunvira-message"); }

private:
    void Disc(QPainter &p, const QColor &top, const QColor &bottom) const {
        QLinearGradient fill(0, 4, 0, 60);
        fill.setColorAt(0, top);
        fill.setColorAt(1, bottom);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(4, 4, 56, 56));
    }

    void Draw(QPainter &p) const {
        const QColor ink = Qt::white;
        switch (m_kind) {
        case QMessageBox::Information: {
            Disc(p, QColor(0x3f, 0xa8, 0xf0), QColor(0x2b, 0x6c, 0xd8));
            p.setBrush(ink);
            p.drawEllipse(QPointF(32, 19), 4.2, 4.2);
            p.drawRoundedRect(QRectF(28.5, 27, 7, 22), 3.5, 3.5);
            break;
        }
        case QMessageBox::Question: {
            Disc(p, QColor(0x3f, 0xd8, 0xc4), QColor(0x2b, 0x8c, 0xd8));
            QPainterPath hook;
            hook.moveTo(23, 25);
            hook.cubicTo(23, 13, 41, 13, 41, 24);
            hook.cubicTo(41, 31, 32, 31, 32, 39);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(ink, 6.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(hook);
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(QPointF(32, 48.5), 4.2, 4.2);
            break;
        }
        case QMessageBox::Warning: {
            QPainterPath triangle;
            triangle.moveTo(32, 6);
            triangle.lineTo(60, 56);
            triangle.lineTo(4, 56);
            triangle.closeSubpath();
            p.setPen(QPen(QColor(0xf2, 0xb1, 0x2c), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(QColor(0xf2, 0xb1, 0x2c));
            p.drawPath(triangle);
            const QColor dark(0x1b, 0x1f, 0x27);
            p.setPen(Qt::NoPen);
            p.setBrush(dark);
            p.drawRoundedRect(QRectF(28.75, 21, 6.5, 21), 3.25, 3.25);
            p.drawEllipse(QPointF(32, 49), 3.8, 3.8);
            break;
        }
        case QMessageBox::Critical: {
            Disc(p, QColor(0xf0, 0x60, 0x6e), QColor(0xc8, 0x36, 0x3f));
            p.setPen(QPen(ink, 6.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(22, 22), QPointF(42, 42));
            p.drawLine(QPointF(42, 22), QPointF(22, 42));
            break;
        }
        case QMessageBox::NoIcon:
            break;
        }
    }

    QMessageBox::Icon m_kind;
};

// Fusion, with our own message-box icons.
class TunviraStyle : public QProxyStyle {
public:
    TunviraStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override {
        switch (which) {
        case SP_MessageBoxInformation: return MessageBoxIcon(QMessageBox::Information);
        case SP_MessageBoxQuestion: return MessageBoxIcon(QMessageBox::Question);
        case SP_MessageBoxWarning: return MessageBoxIcon(QMessageBox::Warning);
        case SP_MessageBoxCritical: return MessageBoxIcon(QMessageBox::Critical);
        default: return QProxyStyle::standardIcon(which, option, widget);
        }
    }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override {
        // The theme's bitmap icons on Ok, Yes and No blur at 200 %; the captions say enough.
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override {
        // Fusion takes its edges from a darker window colour, which vanishes on a dark page: a
        // popup menu would float without a border and an unticked box would not show.
        if (element == PE_PanelMenu) {
            painter->save();
            painter->setPen(kEdge);
            painter->setBrush(kWindow);
            painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
            painter->restore();
            return;
        }
        if (element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton) {
            if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
                QStyleOptionButton lifted(*button);
                lifted.palette.setColor(QPalette::Window, kEdge.lighter(150));
                QProxyStyle::drawPrimitive(element, &lifted, painter, widget);
                return;
            }
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

} // namespace

QIcon MessageBoxIcon(QMessageBox::Icon kind) { return QIcon(new MessageIconEngine(kind)); }

QPalette DarkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, kWindow);
    p.setColor(QPalette::WindowText, kText);
    p.setColor(QPalette::Base, kBase);
    p.setColor(QPalette::AlternateBase, kAlternate);
    p.setColor(QPalette::ToolTipBase, kWindow);
    p.setColor(QPalette::ToolTipText, kText);
    p.setColor(QPalette::PlaceholderText, QColor(0x6b, 0x75, 0x86));
    p.setColor(QPalette::Text, kText);
    p.setColor(QPalette::Button, kButton);
    p.setColor(QPalette::ButtonText, kText);
    p.setColor(QPalette::BrightText, kBrightText);
    p.setColor(QPalette::Highlight, kHighlight);
    p.setColor(QPalette::HighlightedText, kBrightText);
    p.setColor(QPalette::Link, kLink);
    p.setColor(QPalette::LinkVisited, kLink);
    // Fusion draws its bevels and frames from these.
    p.setColor(QPalette::Light, QColor(0x3a, 0x42, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x2f, 0x36, 0x42));
    p.setColor(QPalette::Mid, QColor(0x22, 0x27, 0x30));
    p.setColor(QPalette::Dark, QColor(0x10, 0x13, 0x18));
    p.setColor(QPalette::Shadow, Qt::black);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, kDisabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, kWindow);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(0x20, 0x25, 0x2e));
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x33, 0x3a, 0x46));
    return p;
}

QStringList FallbackFamilies() {
    // The system's own first; then a fallback for CJK punctuation, from scripts/deps.sh
    // (fonts-droid-fallback) or one a desktop usually has.
    QStringList families = QApplication::font().families();
    for (const char *family : {"DejaVu Sans", "Droid Sans Fallback", "Noto Sans CJK SC", "Noto Sans CJK JP",
                               "WenQuanYi Micro Hei", "AR PL UMing CN"})
        if (!families.contains(QLatin1String(family)))
            families << QString::fromLatin1(family);
    return families;
}

void ApplyApplicationLook(QApplication &app) {
    app.setStyle(new TunviraStyle);
    app.setPalette(DarkPalette());
    QToolTip::setPalette(DarkPalette());
    QFont font = QApplication::font();
    font.setFamilies(FallbackFamilies());
    app.setFont(font);
}
