#include "app/WindowPlacement.h"

#include <algorithm>
#include <cmath>

namespace {
// Enough of the title strip to take hold of with the pointer, in pixels.
constexpr int kGripWidth = 64;
constexpr int kGripHeight = 10;

double Distance(const QRect &area, const QPoint &p) {
    const int dx = std::max({area.left() - p.x(), 0, p.x() - area.right()});
    const int dy = std::max({area.top() - p.y(), 0, p.y() - area.bottom()});
    return std::hypot(dx, dy);
}
} // namespace

QRect PlaceOnScreens(const QRect &saved, const QList<QRect> &screens, const QSize &least, int titleHeight) {
    if (screens.isEmpty() || !saved.isValid())
        return saved;
    const QRect title(saved.topLeft(), QSize(saved.width(), titleHeight));
    for (const QRect &screen : screens) {
        const QRect onScreen = title & screen;
        if (onScreen.width() >= std::min(kGripWidth, saved.width()) &&
            onScreen.height() >= std::min(kGripHeight, titleHeight) && saved.width() <= screen.width() &&
            saved.height() <= screen.height())
            return saved;
    }
    const QPoint centre = saved.center();
    const QRect target = *std::min_element(screens.begin(), screens.end(), [&](const QRect &a, const QRect &b) {
        return Distance(a, centre) < Distance(b, centre);
    });
    const QSize size = saved.size().boundedTo(target.size()).expandedTo(least);
    const int x = std::max(target.left(), std::min(saved.x(), target.left() + target.width() - size.width()));
    const int y = std::max(target.top(), std::min(saved.y(), target.top() + target.height() - size.height()));
    return QRect(QPoint(x, y), size);
}
