#include "ui/main/header_picture.h"

#include <QPainter>

#include "ui/main/picture_stretch.h"

namespace qx740 {

HeaderPicture::HeaderPicture(QImage picture, QImage stretched, QWidget* parent)
    : QWidget(parent), picture_(std::move(picture)), stretched_(std::move(stretched)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

const QImage& HeaderPicture::PictureAtSize() {
  // Counted in the screen's pixels, so a scaled screen gets a sharp copy.
  const qreal ratio = devicePixelRatioF();
  const QSize target = (QSizeF(size()) * ratio).toSize();
  if (picture_.size() == target || target.isEmpty()) return picture_;
  if (stretched_.size() != target || stretched_.devicePixelRatio() != ratio) {
    stretched_ = StretchPicture(picture_, target, ratio);
  }
  return stretched_;
}

void HeaderPicture::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // At the widget's size already: a plain copy of pixels.
  painter.drawImage(rect(), PictureAtSize());
}

}  // namespace qx740
