/*
 * Paints the picture over a new opaque image of the wanted size.
 */
#include "ui/main/picture_stretch.h"

#include <QPainter>

namespace qx740 {

QImage StretchPicture(const QImage& picture, const QSize& size, qreal devicePixelRatio) {
  QImage stretched(size, QImage::Format_RGB32);
  QPainter painter(&stretched);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(stretched.rect(), picture);
  painter.end();
  // Set last: a ratio of 2 during painting would double the drawn rectangle.
  stretched.setDevicePixelRatio(devicePixelRatio);
  return stretched;
}

}  // namespace qx740
