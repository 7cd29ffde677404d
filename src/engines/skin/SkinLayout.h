#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The layout description of a skin file ("skin.json"), read without any widget so a broken
// file is refused with a clear message before anything is painted.

enum class SkinObjectKind { Button, Text, Bar };

// Per-state look of a button: face image (drawn to the object's rectangle) and the colour
// that tints its icon and label. Empty image: no face in that state.
struct SkinStateLook {
    QString Face;
    QColor Ink;
    QColor Fill, Border; // a rounded plate under the face, invalid: none
};

struct SkinStyle {
    SkinStateLook Normal, Hover, Pressed, Checked;
    double Radius = 0; // corner radius of the plates
};

struct SkinObjectSpec {
    QString Name;
    SkinObjectKind Kind = SkinObjectKind::Button;
    QRect Rect; // client coordinates of the skin's window
    QString Style; // buttons: key into SkinSpec::Styles
    QString Icon; // buttons: image tinted with the state's ink
    QRect IconRect; // relative to Rect; empty: centred square fitting Rect
    QString Label; // buttons: text beside or instead of the icon
    QString Tip; // shown when the pointer rests on the object
    // Buttons: icon and tip while the window marks the object alternate (play turning pause).
    QString AltIcon;
    QString AltTip;
    int LabelLeft = -1; // label's left edge inside Rect; -1 centres it
    QString Group; // buttons: one checked object per group
    bool Checked = false; // the group's entry checked at start
    // Text objects and labels
    QString FontFamily;
    int FontPixelSize = 12;
    bool FontBold = false;
    QColor Color;
    int Align = 0x84; // Qt::AlignCenter
    QString Text; // initial text
    // Bars
    int Minimum = 0, Maximum = 100, Position = 0;
    int TrackHeight = 4;
    QColor TrackColor, FillColor, FillColor2, ThumbColor;
    int ThumbSize = 12;
    int Step = 0; // bars: change per wheel notch or arrow key; 0: a twentieth of the range
};

struct SkinSpec {
    QString Name;
    QSize Size;
    QString Background; // image covering the whole window
    // The pixel column (x) and row (y) that stretch when the window is larger than Size:
    // whatever lies right of the column (below the row) moves with the window's right (bottom)
    // edge, whatever crosses it grows. -1: the window keeps Size in that direction.
    QPoint Stretch{-1, -1};
    std::vector<QRect> DragAreas; // title area: dragging it moves the window
    QColor FocusColor; // the ring around the object that has the keyboard focus
    QHash<QString, SkinStyle> Styles;
    std::vector<SkinObjectSpec> Objects;
};

struct SkinLayoutResult {
    std::vector<SkinSpec> Skins;
    QString Error; // empty on success
    QStringList Images; // every image the layout names, relative to the bundle root
};

SkinLayoutResult ParseSkinLayout(const QByteArray &json);

// Where a rectangle given in skin pixels lands in a window `extra` pixels larger than the skin.
QRect StretchRect(const QRect &r, const QPoint &stretch, const QSize &extra);
// An edge (a left or right, top or bottom coordinate) beyond the stretch line moves by extra.
inline int StretchEdge(int edge, int line, int extra) { return line >= 0 && edge > line ? edge + extra : edge; }

// Bar position for a pointer at x (relative to the bar) on a travel of the given width,
// rounded to nearest and clamped to the bar's range.
int BarPositionFromX(int x, int travelLeft, int travelWidth, int minimum, int maximum);
// Pixel offset of a position along the travel, the inverse of BarPositionFromX.
double BarXFromPosition(int position, int travelWidth, int minimum, int maximum);
