#include "engines/skin/SkinLayout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

// Thrown inside the parser only; ParseSkinLayout turns it into the result's error text.
struct LayoutError {
    QString Text;
};

[[noreturn]] void Fail(const QString &text) { throw LayoutError{text}; }

QRect ReadRect(const QJsonValue &value, const QString &where, bool allowEmpty = false) {
    const QJsonArray a = value.toArray();
    if (!value.isArray() || a.size() != 4)
        Fail(QStringLiteral("%1: a rectangle is [left, top, width, height]").arg(where));
    for (const QJsonValue &v : a)
        if (!v.isDouble())
            Fail(QStringLiteral("%1: rectangle values must be numbers").arg(where));
    QRect r(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
    if (!allowEmpty && (r.width() <= 0 || r.height() <= 0))
        Fail(QStringLiteral("%1: rectangle has no area").arg(where));
    return r;
}

QColor ReadColor(const QJsonObject &o, const QString &key, const QString &where,
                 const QColor &fallback = QColor()) {
    if (!o.contains(key))
        return fallback;
    QColor c = QColor::fromString(o.value(key).toString());
    if (!c.isValid())
        Fail(QStringLiteral("%1: \"%2\" is not a colour").arg(where, key));
    return c;
}

QString ReadImage(const QJsonObject &o, const QString &key, QStringList &images) {
    const QString path = o.value(key).toString();
    if (!path.isEmpty() && !images.contains(path))
        images << path;
    return path;
}

SkinStateLook ReadLook(const QJsonValue &value, const SkinStateLook &fallback,
                       const QString &where, QStringList &images) {
    if (value.isUndefined())
        return fallback;
    if (!value.isObject())
        Fail(QStringLiteral("%1 must be an object").arg(where));
    const QJsonObject o = value.toObject();
    SkinStateLook look = fallback;
    if (o.contains(QStringLiteral("face")))
        look.Face = ReadImage(o, QStringLiteral("face"), images);
    look.Ink = ReadColor(o, QStringLiteral("ink"), where, fallback.Ink);
    look.Fill = ReadColor(o, QStringLiteral("fill"), where, fallback.Fill);
    look.Border = ReadColor(o, QStringLiteral("border"), where, fallback.Border);
    return look;
}

int ReadAlign(const QString &text, const QString &where) {
    if (text.isEmpty() || text == QLatin1String("center"))
        return Qt::AlignCenter;
    if (text == QLatin1String("left"))
        return Qt::AlignLeft | Qt::AlignVCenter;
    if (text == QLatin1String("right"))
        return Qt::AlignRight | Qt::AlignVCenter;
    Fail(QStringLiteral("%1: align is left, center or right").arg(where));
}

SkinObjectSpec ReadObject(const QJsonObject &o, const SkinSpec &skin, QStringList &images) {
    SkinObjectSpec spec;
    spec.Name = o.value(QStringLiteral("name")).toString();
    if (spec.Name.isEmpty())
        Fail(QStringLiteral("skin \"%1\": an object has no name").arg(skin.Name));
    const QString where = QStringLiteral("object \"%1\"").arg(spec.Name);
    const QString kind = o.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("button"))
        spec.Kind = SkinObjectKind::Button;
    else if (kind == QLatin1String("text"))
        spec.Kind = SkinObjectKind::Text;
    else if (kind == QLatin1String("bar"))
        spec.Kind = SkinObjectKind::Bar;
    else
        Fail(QStringLiteral("%1: kind \"%2\" is not button, text or bar").arg(where, kind));

    spec.Rect = ReadRect(o.value(QStringLiteral("rect")), where);
    if (!QRect(QPoint(0, 0), skin.Size).contains(spec.Rect))
        Fail(QStringLiteral("%1: rectangle lies outside the %2 x %3 window")
                 .arg(where)
                 .arg(skin.Size.width())
                 .arg(skin.Size.height()));

    spec.Style = o.value(QStringLiteral("style")).toString();
    if (!spec.Style.isEmpty() && !skin.Styles.contains(spec.Style))
        Fail(QStringLiteral("%1: unknown style \"%2\"").arg(where, spec.Style));
    spec.Icon = ReadImage(o, QStringLiteral("icon"), images);
    if (o.contains(QStringLiteral("iconRect")))
        spec.IconRect = ReadRect(o.value(QStringLiteral("iconRect")), where);
    spec.Label = o.value(QStringLiteral("label")).toString();
    spec.Tip = o.value(QStringLiteral("tip")).toString();
    spec.AltIcon = ReadImage(o, QStringLiteral("altIcon"), images);
    spec.AltTip = o.value(QStringLiteral("altTip")).toString();
    spec.LabelLeft = o.value(QStringLiteral("labelLeft")).toInt(-1);
    spec.Group = o.value(QStringLiteral("group")).toString();
    spec.Checked = o.value(QStringLiteral("checked")).toBool(false);

    const QJsonObject font = o.value(QStringLiteral("font")).toObject();
    spec.FontFamily = font.value(QStringLiteral("family")).toString();
    spec.FontPixelSize = font.value(QStringLiteral("size")).toInt(12);
    if (spec.FontPixelSize < 4 || spec.FontPixelSize > 200)
        Fail(QStringLiteral("%1: font size must be 4 to 200 pixels").arg(where));
    spec.FontBold = font.value(QStringLiteral("bold")).toBool(false);
    spec.Color = ReadColor(o, QStringLiteral("color"), where, QColor(Qt::white));
    spec.Align = ReadAlign(o.value(QStringLiteral("align")).toString(), where);
    spec.Text = o.value(QStringLiteral("text")).toString();

    if (spec.Kind == SkinObjectKind::Bar) {
        const QJsonArray range = o.value(QStringLiteral("range")).toArray();
        if (range.size() != 2 || !range[0].isDouble() || !range[1].isDouble())
            Fail(QStringLiteral("%1: a bar needs \"range\": [minimum, maximum]").arg(where));
        spec.Minimum = range[0].toInt();
        spec.Maximum = range[1].toInt();
        if (spec.Minimum >= spec.Maximum)
            Fail(QStringLiteral("%1: the bar's minimum must be below its maximum").arg(where));
        spec.Position = std::clamp(o.value(QStringLiteral("position")).toInt(spec.Minimum),
                                   spec.Minimum, spec.Maximum);
        const QJsonObject track = o.value(QStringLiteral("track")).toObject();
        spec.TrackHeight = std::clamp(track.value(QStringLiteral("height")).toInt(4), 1,
                                      spec.Rect.height());
        spec.TrackColor = ReadColor(track, QStringLiteral("color"), where, QColor(0x3a, 0x3f, 0x4b));
        spec.FillColor = ReadColor(track, QStringLiteral("fill"), where, QColor(0x3d, 0xd6, 0xc6));
        spec.FillColor2 = ReadColor(track, QStringLiteral("fill2"), where, spec.FillColor);
        const QJsonObject thumb = o.value(QStringLiteral("thumb")).toObject();
        spec.ThumbSize =
            std::clamp(thumb.value(QStringLiteral("size")).toInt(12), 0, spec.Rect.height());
        spec.ThumbColor = ReadColor(thumb, QStringLiteral("color"), where, QColor(Qt::white));
        if (spec.ThumbSize >= spec.Rect.width())
            Fail(QStringLiteral("%1: the thumb is wider than the bar").arg(where));
        const int span = spec.Maximum - spec.Minimum;
        spec.Step = std::clamp(o.value(QStringLiteral("step")).toInt(std::max(1, span / 20)), 1, span);
    }
    return spec;
}

SkinSpec ReadSkin(const QJsonObject &o, QStringList &images) {
    SkinSpec skin;
    skin.Name = o.value(QStringLiteral("name")).toString();
    if (skin.Name.isEmpty())
        Fail(QStringLiteral("a skin has no name"));
    const QString where = QStringLiteral("skin \"%1\"").arg(skin.Name);
    const QJsonArray size = o.value(QStringLiteral("size")).toArray();
    if (size.size() != 2 || size[0].toInt() <= 0 || size[1].toInt() <= 0 ||
        size[0].toInt() > 8192 || size[1].toInt() > 8192)
        Fail(QStringLiteral("%1: \"size\" is [width, height] in pixels").arg(where));
    skin.Size = QSize(size[0].toInt(), size[1].toInt());
    skin.Background = ReadImage(o, QStringLiteral("background"), images);
    if (o.contains(QStringLiteral("stretch"))) {
        const QJsonArray stretch = o.value(QStringLiteral("stretch")).toArray();
        if (stretch.size() != 2 || !stretch[0].isDouble() || !stretch[1].isDouble())
            Fail(QStringLiteral("%1: \"stretch\" is [column, row], -1 for none").arg(where));
        skin.Stretch = QPoint(stretch[0].toInt(), stretch[1].toInt());
        if (skin.Stretch.x() < -1 || skin.Stretch.x() >= skin.Size.width() || skin.Stretch.y() < -1 ||
            skin.Stretch.y() >= skin.Size.height())
            Fail(QStringLiteral("%1: the stretch column and row lie inside the skin").arg(where));
    }
    for (const QJsonValue &r : o.value(QStringLiteral("drag")).toArray())
        skin.DragAreas.push_back(ReadRect(r, where + QStringLiteral(" drag area")));
    skin.FocusColor = ReadColor(o, QStringLiteral("focus"), where, QColor(0x4d, 0xa3, 0xff));

    const QJsonObject styles = o.value(QStringLiteral("styles")).toObject();
    for (auto it = styles.begin(); it != styles.end(); ++it) {
        const QString sw = QStringLiteral("style \"%1\"").arg(it.key());
        if (!it.value().isObject())
            Fail(sw + QStringLiteral(" must be an object"));
        const QJsonObject so = it.value().toObject();
        SkinStyle style;
        SkinStateLook plain;
        plain.Ink = Qt::white;
        style.Normal = ReadLook(so.value(QStringLiteral("normal")), plain, sw, images);
        style.Hover = ReadLook(so.value(QStringLiteral("hover")), style.Normal, sw, images);
        style.Pressed = ReadLook(so.value(QStringLiteral("pressed")), style.Hover, sw, images);
        style.Checked = ReadLook(so.value(QStringLiteral("checked")), style.Pressed, sw, images);
        style.Radius = std::max(0.0, so.value(QStringLiteral("radius")).toDouble(0));
        skin.Styles.insert(it.key(), style);
    }

    QSet<QString> names;
    for (const QJsonValue &v : o.value(QStringLiteral("objects")).toArray()) {
        if (!v.isObject())
            Fail(where + QStringLiteral(": every object must be a JSON object"));
        SkinObjectSpec spec = ReadObject(v.toObject(), skin, images);
        if (names.contains(spec.Name))
            Fail(QStringLiteral("%1: object \"%2\" is named twice").arg(where, spec.Name));
        names.insert(spec.Name);
        skin.Objects.push_back(std::move(spec));
    }
    return skin;
}

} // namespace

SkinLayoutResult ParseSkinLayout(const QByteArray &json) {
    SkinLayoutResult result;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (doc.isNull()) {
        result.Error = QStringLiteral("the layout is not valid JSON (%1 at offset %2)")
                           .arg(parseError.errorString())
                           .arg(parseError.offset);
        return result;
    }
    try {
        const QJsonArray skins = doc.object().value(QStringLiteral("skins")).toArray();
        if (skins.isEmpty())
            Fail(QStringLiteral("the layout names no skin"));
        // Images for the program's own controls over the skin, named by no object.
        for (const QJsonValue &v : doc.object().value(QStringLiteral("images")).toArray()) {
            if (!v.isString() || v.toString().isEmpty())
                Fail(QStringLiteral("\"images\" lists image paths"));
            if (!result.Images.contains(v.toString()))
                result.Images << v.toString();
        }
        QSet<QString> names;
        for (const QJsonValue &v : skins) {
            SkinSpec skin = ReadSkin(v.toObject(), result.Images);
            if (names.contains(skin.Name))
                Fail(QStringLiteral("skin \"%1\" is named twice").arg(skin.Name));
            names.insert(skin.Name);
            result.Skins.push_back(std::move(skin));
        }
    } catch (const LayoutError &e) {
        result.Skins.clear();
        result.Images.clear();
        result.Error = e.Text;
    }
    return result;
}

QRect StretchRect(const QRect &r, const QPoint &stretch, const QSize &extra) {
    const int left = StretchEdge(r.left(), stretch.x(), extra.width());
    const int top = StretchEdge(r.top(), stretch.y(), extra.height());
    const int right = StretchEdge(r.left() + r.width(), stretch.x(), extra.width());
    const int bottom = StretchEdge(r.top() + r.height(), stretch.y(), extra.height());
    return QRect(left, top, right - left, bottom - top);
}

int BarPositionFromX(int x, int travelLeft, int travelWidth, int minimum, int maximum) {
    if (travelWidth <= 0)
        return minimum;
    const double fraction = std::clamp(double(x - travelLeft) / travelWidth, 0.0, 1.0);
    return minimum + int(std::lround(fraction * (maximum - minimum)));
}

double BarXFromPosition(int position, int travelWidth, int minimum, int maximum) {
    if (maximum <= minimum)
        return 0;
    const int p = std::clamp(position, minimum, maximum);
    return double(p - minimum) * travelWidth / (maximum - minimum);
}
