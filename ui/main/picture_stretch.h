#pragma once
// Stretching the header picture to another size: at run time for a window
// of any size, and while the program is built for the window's design size,
// so that both give the same pixels.

#include <QImage>
#include <QSize>

namespace qx740 {

// picture smoothly stretched to size (in pixels), opaque, marked with the
// given device pixel ratio.
QImage StretchPicture(const QImage& picture, const QSize& size, qreal devicePixelRatio = 1.0);

}  // namespace qx740
