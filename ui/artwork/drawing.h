#pragma once
// The window's pictures as vector drawings. Only the build-time generator
// (draw_artwork.cpp) runs them; the window shows the pixels it wrote.

#include <QImage>

namespace qx740::artwork {

// The header strip, kHeaderPictureWidth x kHeaderPictureHeight in 24-bit
// colour, with a stylised print server and the product name. Its top-right
// corner stays light so that the language labels above it read well.
QImage DrawHeaderPicture();

// The restart arrow of the device list's menu, kRestartIconSize square,
// on a transparent ground.
QImage DrawRestartIcon();

}  // namespace qx740::artwork
