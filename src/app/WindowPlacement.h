#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// Where the main window opens when it was closed at `saved`, among screens whose available
// areas are `screens` (window pixels of the virtual desktop). As it was while at least a
// grip of its title strip (the top `titleHeight` pixels) lies on one screen and it fits
// there; otherwise moved fully onto the screen nearest to where it was, made smaller when that
// screen is smaller, never below `least`.
QRect PlaceOnScreens(const QRect &saved, const QList<QRect> &screens, const QSize &least, int titleHeight);
