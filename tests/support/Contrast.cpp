#include "support/Contrast.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace Contrast {

namespace {
double Channel(int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double Luminance(const QColor &c) {
    return 0.2126 * Channel(c.red()) + 0.7152 * Channel(c.green()) + 0.0722 * Channel(c.blue());
}
} // namespace

double Ratio(const QColor &a, const QColor &b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double OfArea(const QImage &image, const QRect &area) {
    QHash<QRgb, int> counts;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    if (counts.isEmpty())
        return 1.0;
    const QRgb background = std::max_element(counts.begin(), counts.end()).key();
    double best = 1.0;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        best = std::max(best, Ratio(QColor(background), QColor(it.key())));
    return best;
}

} // namespace Contrast
