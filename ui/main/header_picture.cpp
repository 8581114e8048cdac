#include "ui/main/header_picture.h"

#include <QPainter>

#include "ui/main/picture_stretch.h"

namespace qx740 {

HeaderPicture::HeaderPicture(QImage picture, QImage stretched, QWidget* parent)
    : QWidget(parent), picture_(std::move(picture)), stretched_(std::move(stretched)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

HeaderPicture::HeaderPicture(std::function<QImage()> loadPicture, QImage stretched, QWidget* parent)
    : QWidget(parent), loadPicture_(std::move(loadPicture)), stretched_(std::move(stretched)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

const QImage& HeaderPicture::Picture() const {
  if (loadPicture_) {
    picture_ = loadPicture_();
    loadPicture_ = nullptr;
  }
  return picture_;
}

const QImage& HeaderPicture::PictureAtSize() {
  // Counted in the screen's pixels, so a scaled screen gets a sharp copy.
  const qreal ratio = devicePixelRatioF();
  const QSize target = (QSizeF(size()) * ratio).toSize();
  if (!target.isEmpty() && stretched_.size() == target && stretched_.devicePixelRatio() == ratio) {
    return stretched_;
  }
  const QImage& picture = Picture();
  if (picture.size() == target || target.isEmpty()) return picture;
  stretched_ = StretchPicture(picture, target, ratio);
  return stretched_;
}

void HeaderPicture::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // At the widget's size already: a plain copy of pixels.
  painter.drawImage(rect(), PictureAtSize());
}

}  // namespace qx740
