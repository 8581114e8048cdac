#pragma once
// The window's own pictures. They are drawn once, when the program is built
// (ui/artwork/), and compiled in as pixels, so showing them costs no drawing,
// no font and no decoding at start.

#include <QIcon>
#include <QImage>
#include <cstdint>

namespace qx740 {

inline constexpr int kHeaderPictureWidth = 596;
inline constexpr int kHeaderPictureHeight = 80;
// The header's width in a window of its design size, which it fills.
inline constexpr int kHeaderDesignWidth = 598;
inline constexpr int kRestartIconSize = 16;

// The pixels written by the build-time generator: the header in 24-bit
// colour stored as 0xffRRGGBB (QImage::Format_RGB32), the icon as
// premultiplied 0xAARRGGBB (QImage::Format_ARGB32_Premultiplied); rows
// top to bottom without padding.
//
// The header at its own width is shown only in a window stretched beyond its
// design size: it is kept compressed (qCompress of its pixels), a twelfth of
// its size, so that a start at the design size never brings it in.
extern const int kHeaderPictureCompressedSize;
extern const unsigned char kHeaderPictureCompressed[];
// The header picture stretched to kHeaderDesignWidth (by StretchPicture).
extern const uint32_t kHeaderDesignPixels[kHeaderDesignWidth * kHeaderPictureHeight];
extern const uint32_t kRestartIconPixels[kRestartIconSize * kRestartIconSize];
// A copy of the Fusion style's group box frame picture (premultiplied
// 0xAARRGGBB), kGroupBoxFrameWidth x kGroupBoxFrameHeight; 0 x 0 when the
// Qt that built the program had none.
extern const int kGroupBoxFrameWidth;
extern const int kGroupBoxFrameHeight;
extern const uint32_t kGroupBoxFramePixels[];

// The header strip: a stylised print server and the product name, its
// top-right corner light so that the language labels above it read well.
// Unpacked on the first call and kept.
QImage HeaderPictureImage();
// The same, already stretched to fill a window of its design size. Shares
// the compiled-in pixels; nothing is copied.
QImage HeaderPictureAtDesignWidth();

// The restart arrow of the device list's menu.
QIcon RestartIcon();

// Fusion's group box frame picture; null when there is no copy.
QImage GroupBoxFrameImage();

}  // namespace qx740
