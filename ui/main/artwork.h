#pragma once
// The window's own pictures, drawn at start instead of shipped as files.

#include <QIcon>
#include <QImage>

namespace qx740 {

inline constexpr int kHeaderPictureWidth = 596;
inline constexpr int kHeaderPictureHeight = 80;

// The header strip: a 596 x 80 picture in 24-bit colour with a stylised
// print server and the product name. Its top-right corner stays light so
// that the language labels above it read well.
QImage DrawHeaderPicture();

// The restart arrow of the device list's menu, 16 x 16.
QIcon DrawRestartIcon();

}  // namespace qx740
