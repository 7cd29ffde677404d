#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

// Text contrast as people read it (WCAG relative luminance), measured from pixels.
namespace Contrast {

double Ratio(const QColor &a, const QColor &b);

// The strongest contrast between the most common colour of `area` (its background) and any
// other pixel in it (the text's core). 1.0 for an area of one colour.
double OfArea(const QImage &image, const QRect &area);

} // namespace Contrast
