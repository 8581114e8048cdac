#pragma once
// The program's icon: the print server of the header strip on a blue tile.
// One drawing, told to either of two canvases, so that the bitmap sizes and
// the scalable file of the desktop's icon theme always show the same thing.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <vector>

namespace qx740::artwork {

// A fill: one colour, or a gradient between stops (linear from `from` to
// `to`, or radial around `from` with radius `radius`).
struct Paint {
  enum class Kind { kSolid, kLinear, kRadial };
  Kind kind = Kind::kSolid;
  QPointF from, to;
  double radius = 0;
  std::vector<std::pair<double, QColor>> stops;  // a Solid paint uses stops[0]

  static Paint Solid(const QColor& colour) { return {Kind::kSolid, {}, {}, 0, {{0, colour}}}; }
};

// What the icon is drawn with, in a 256 x 256 design space.
class IconCanvas {
 public:
  virtual ~IconCanvas() = default;
  // A rounded rectangle; a stroke width of 0 draws no outline.
  virtual void RoundedRect(const QRectF& rect, double radius, const Paint& fill,
                           const QColor& stroke, double strokeWidth) = 0;
  virtual void Ellipse(const QPointF& centre, double rx, double ry, const Paint& fill,
                       const QColor& stroke, double strokeWidth) = 0;
  // One cubic curve, stroked with round ends.
  virtual void Curve(const QPointF& start, const QPointF& c1, const QPointF& c2, const QPointF& end,
                     const QColor& stroke, double width) = 0;
};

constexpr int kIconDesignSize = 256;

void DrawAppIcon(IconCanvas& canvas);

// The icon as pixels, size x size, on a transparent ground.
QImage RenderAppIcon(int size);

// The icon as an SVG document.
QString AppIconSvg();

}  // namespace qx740::artwork
