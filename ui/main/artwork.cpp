/*
 * Presents the compiled-in pixel arrays as Qt images. Wrap points a QImage straight at an array,
 * which works because the arrays live as long as the program. RestartIcon goes on to a pixmap, so
 * it needs a running QGuiApplication.
 */
#include "ui/main/artwork.h"

#include <QPixmap>

namespace qx740 {

namespace {

constexpr qsizetype kBytesPerPixel = sizeof(uint32_t);

// A read-only image over compiled-in pixels.
QImage Wrap(const uint32_t* pixels, int width, int height, QImage::Format format) {
  // Given a const pointer, QImage copies the pixels before any write. Rows are unpadded: 596
  // pixels take 2384 bytes.
  return QImage(reinterpret_cast<const uchar*>(pixels), width, height, width * kBytesPerPixel,
                format);
}

}  // namespace

QImage HeaderPictureImage() {
  return Wrap(kHeaderPicturePixels, kHeaderPictureWidth, kHeaderPictureHeight,
              QImage::Format_RGB32);
}

QImage HeaderPictureAtDesignWidth() {
  return Wrap(kHeaderDesignPixels, kHeaderDesignWidth, kHeaderPictureHeight, QImage::Format_RGB32);
}

QIcon RestartIcon() {
  return QIcon(QPixmap::fromImage(Wrap(kRestartIconPixels, kRestartIconSize, kRestartIconSize,
                                       QImage::Format_ARGB32_Premultiplied)));
}

QImage GroupBoxFrameImage() {
  if (kGroupBoxFrameWidth <= 0 || kGroupBoxFrameHeight <= 0) return {};
  return Wrap(kGroupBoxFramePixels, kGroupBoxFrameWidth, kGroupBoxFrameHeight,
              QImage::Format_ARGB32_Premultiplied);
}

}  // namespace qx740
