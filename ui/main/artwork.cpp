/*
 * Turns the compiled-in pixel arrays into Qt images. The full header is decompressed into a static
 * image; the others are wrapped where they lie, and the restart icon is then converted to a
 * pixmap.
 */
#include "ui/main/artwork.h"

#include <QByteArray>
#include <QPixmap>
#include <cstring>

namespace qx740 {

namespace {

constexpr qsizetype kBytesPerPixel = sizeof(uint32_t);

// A read-only image over compiled-in pixels.
QImage Wrap(const uint32_t* pixels, int width, int height, QImage::Format format) {
  // The image neither owns nor frees the array, which must outlive it; the compiled-in ones do.
  return QImage(reinterpret_cast<const uchar*>(pixels), width, height, width * kBytesPerPixel,
                format);
}

}  // namespace

QImage HeaderPictureImage() {
  static const QImage picture = [] {
    const QByteArray pixels = qUncompress(kHeaderPictureCompressed, kHeaderPictureCompressedSize);
    QImage image(kHeaderPictureWidth, kHeaderPictureHeight, QImage::Format_RGB32);
    const qsizetype row = qsizetype{kHeaderPictureWidth} * kBytesPerPixel;
    // Expects 596 * 4 * 80 = 190720 bytes; any other length yields a null image, which is kept
    // too.
    if (pixels.size() != row * kHeaderPictureHeight) return QImage();
    for (int y = 0; y < kHeaderPictureHeight; ++y) {
      std::memcpy(image.scanLine(y), pixels.constData() + y * row, static_cast<size_t>(row));
    }
    return image;
  }();
  return picture;
}

QImage HeaderPictureAtDesignWidth() {
  return Wrap(kHeaderDesignPixels, kHeaderDesignWidth, kHeaderPictureHeight, QImage::Format_RGB32);
}

QIcon RestartIcon() {
  return QIcon(QPixmap::fromImage(Wrap(kRestartIconPixels, kRestartIconSize, kRestartIconSize,
                                       QImage::Format_ARGB32_Premultiplied)));
}

QImage GroupBoxFrameImage() {
  // With no frame the array still holds one dummy pixel, so the dimensions decide.
  if (kGroupBoxFrameWidth <= 0 || kGroupBoxFrameHeight <= 0) return {};
  return Wrap(kGroupBoxFramePixels, kGroupBoxFrameWidth, kGroupBoxFrameHeight,
              QImage::Format_ARGB32_Premultiplied);
}

}  // namespace qx740
