/*
 * Describes the icon once, as calls on an IconCanvas, and implements that interface twice: one
 * canvas paints each shape at once through a QPainter, the other gathers SVG elements as text.
 * RenderAppIcon scales its painter so that the design coordinates fill the bitmap, while
 * AppIconSvg keeps them and leaves the scaling to the viewBox. Shapes overlap in call order in
 * both outputs, so a later call covers an earlier one. The SVG text is put together only after the
 * drawing has finished.
 */
#include "ui/artwork/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

namespace qx740::artwork {

namespace {

// The header strip's colours.
const QColor kDeepBlue(18, 58, 112);
const QColor kMidBlue(44, 110, 176);

// Both ends are points of the design space, not fractions of the shape being filled.
Paint Linear(QPointF from, QPointF to, std::vector<std::pair<double, QColor>> stops) {
  return {Paint::Kind::kLinear, from, to, 0, std::move(stops)};
}

// The centre travels in `from`, which is where both canvases look for it; `to` stays unused.
Paint Radial(QPointF centre, double radius, std::vector<std::pair<double, QColor>> stops) {
  return {Paint::Kind::kRadial, centre, {}, radius, std::move(stops)};
}

class PainterCanvas : public IconCanvas {
 public:
  explicit PainterCanvas(QPainter& p) : p_(p) {}

  void RoundedRect(const QRectF& rect, double radius, const Paint& fill, const QColor& stroke,
                   double strokeWidth) override {
    Prepare(fill, stroke, strokeWidth);
    p_.drawRoundedRect(rect, radius, radius);
  }
  void Ellipse(const QPointF& centre, double rx, double ry, const Paint& fill, const QColor& stroke,
               double strokeWidth) override {
    Prepare(fill, stroke, strokeWidth);
    p_.drawEllipse(centre, rx, ry);
  }
  void Curve(const QPointF& start, const QPointF& c1, const QPointF& c2, const QPointF& end,
             const QColor& stroke, double width) override {
    QPainterPath path(start);
    path.cubicTo(c1, c2, end);
    // A brush left over from an earlier shape would fill the area between the curve and the
    // straight line joining its ends, so it is switched off here.
    p_.setPen(QPen(stroke, width, Qt::SolidLine, Qt::RoundCap));
    p_.setBrush(Qt::NoBrush);
    p_.drawPath(path);
  }

 private:
  // Sets pen and brush afresh for each filled shape, so nothing carries over from the one before.
  // A width of 0 needs an explicit NoPen, because Qt draws a zero-width pen as a one-pixel line.
  void Prepare(const Paint& fill, const QColor& stroke, double strokeWidth) {
    p_.setPen(strokeWidth > 0 ? QPen(stroke, strokeWidth) : QPen(Qt::NoPen));
    if (fill.kind == Paint::Kind::kSolid) {
      // A solid paint without stops fills with nothing instead of indexing an empty vector.
      p_.setBrush(fill.stops.empty() ? QColor(Qt::transparent) : fill.stops[0].second);
      return;
    }
    QGradientStops stops;
    for (const auto& [at, colour] : fill.stops)
      stops.append({at, colour});
    if (fill.kind == Paint::Kind::kLinear) {
      QLinearGradient gradient(fill.from, fill.to);
      gradient.setStops(stops);
      p_.setBrush(gradient);
    } else {
      QRadialGradient gradient(fill.from, fill.radius);
      gradient.setStops(stops);
      p_.setBrush(gradient);
    }
  }

  // Borrowed: the painter must outlive the canvas and be active while shapes are drawn.
  QPainter& p_;
};

// Gives #rrggbb without the alpha, which SVG takes in a separate attribute; callers pair this with
// Opacity.
QString Colour(const QColor& c) {
  return c.name(QColor::HexRgb);
}

// Alpha as a fraction with three significant digits: 200 of 255 becomes 0.784.
QString Opacity(const QColor& c) {
  return QString::number(c.alphaF(), 'g', 3);
}

class SvgCanvas : public IconCanvas {
 public:
  void RoundedRect(const QRectF& r, double radius, const Paint& fill, const QColor& stroke,
                   double strokeWidth) override {
    // Each arg call replaces the lowest marker still present, so the calls must keep the order of
    // the markers. Plain markers also write numbers with a decimal point whatever the user's
    // locale, as SVG requires.
    body_ << QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" %6/>\n")
                 .arg(r.x())
                 .arg(r.y())
                 .arg(r.width())
                 .arg(r.height())
                 .arg(radius)
                 .arg(Style(fill, stroke, strokeWidth));
  }
  void Ellipse(const QPointF& c, double rx, double ry, const Paint& fill, const QColor& stroke,
               double strokeWidth) override {
    body_ << QStringLiteral("  <ellipse cx=\"%1\" cy=\"%2\" rx=\"%3\" ry=\"%4\" %5/>\n")
                 .arg(c.x())
                 .arg(c.y())
                 .arg(rx)
                 .arg(ry)
                 .arg(Style(fill, stroke, strokeWidth));
  }
  void Curve(const QPointF& s, const QPointF& c1, const QPointF& c2, const QPointF& e,
             const QColor& stroke, double width) override {
    body_ << QStringLiteral(
                 "  <path d=\"M %1 %2 C %3 %4 %5 %6 %7 %8\" fill=\"none\" stroke=\"%9\" "
                 "stroke-opacity=\"%10\" stroke-width=\"%11\" stroke-linecap=\"round\"/>\n")
                 .arg(s.x())
                 .arg(s.y())
                 .arg(c1.x())
                 .arg(c1.y())
                 .arg(c2.x())
                 .arg(c2.y())
                 .arg(e.x())
                 .arg(e.y())
                 .arg(Colour(stroke), Opacity(stroke))
                 .arg(width);
  }

  // The gradients come ahead of the shapes that refer to them, and the defs element is left out
  // when no shape used one.
  QString Document() const {
    QString text;
    QTextStream out(&text);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kIconDesignSize << "\" height=\""
        << kIconDesignSize << "\" viewBox=\"0 0 " << kIconDesignSize << ' ' << kIconDesignSize
        << "\">\n";
    if (!defs_.isEmpty()) out << " <defs>\n" << defs_.join(QString()) << " </defs>\n";
    out << body_.join(QString()) << "</svg>\n";
    return text;
  }

 private:
  // Builds the paint attributes of one element. It is not const because a gradient fill adds a
  // definition to defs_. Without a stroke width no stroke attribute is written, and SVG then draws
  // no outline.
  QString Style(const Paint& fill, const QColor& stroke, double strokeWidth) {
    QString style;
    if (fill.kind == Paint::Kind::kSolid) {
      const QColor c = fill.stops.empty() ? QColor(Qt::transparent) : fill.stops[0].second;
      style = QStringLiteral("fill=\"%1\" fill-opacity=\"%2\"").arg(Colour(c), Opacity(c));
    } else {
      style = QStringLiteral("fill=\"url(#%1)\"").arg(Gradient(fill));
    }
    if (strokeWidth > 0) {
      style += QStringLiteral(" stroke=\"%1\" stroke-opacity=\"%2\" stroke-width=\"%3\"")
                   .arg(Colour(stroke), Opacity(stroke))
                   .arg(strokeWidth);
    }
    return style;
  }

  // Stores a definition and returns the id to refer to it by. The id comes from the number already
  // stored, so the tile gets g1, the box g2 and the three lights g3 to g5; equal gradients are not
  // merged. userSpaceOnUse makes the coordinates those of the drawing, matching the painter; SVG's
  // default would read them as fractions of the shape.
  QString Gradient(const Paint& fill) {
    const QString id = QStringLiteral("g%1").arg(defs_.size() + 1);
    QString text;
    if (fill.kind == Paint::Kind::kLinear) {
      text = QStringLiteral(
                 "  <linearGradient id=\"%1\" gradientUnits=\"userSpaceOnUse\" x1=\"%2\" "
                 "y1=\"%3\" x2=\"%4\" y2=\"%5\">\n")
                 .arg(id)
                 .arg(fill.from.x())
                 .arg(fill.from.y())
                 .arg(fill.to.x())
                 .arg(fill.to.y());
    } else {
      text = QStringLiteral(
                 "  <radialGradient id=\"%1\" gradientUnits=\"userSpaceOnUse\" cx=\"%2\" "
                 "cy=\"%3\" r=\"%4\">\n")
                 .arg(id)
                 .arg(fill.from.x())
                 .arg(fill.from.y())
                 .arg(fill.radius);
    }
    for (const auto& [at, colour] : fill.stops) {
      text += QStringLiteral("   <stop offset=\"%1\" stop-color=\"%2\" stop-opacity=\"%3\"/>\n")
                  .arg(at)
                  .arg(Colour(colour), Opacity(colour));
    }
    text += fill.kind == Paint::Kind::kLinear ? QStringLiteral("  </linearGradient>\n")
                                              : QStringLiteral("  </radialGradient>\n");
    defs_.append(text);
    return id;
  }

  QStringList defs_;
  QStringList body_;
};

}  // namespace

// Draws from back to front. The numbers depend on each other: the box spans x 36 to 200 and y 88
// to 172, so its gradient runs from 88 to 172 and the cable starts at x 200. Moving the box means
// moving these, the lights and the sockets too.
void DrawAppIcon(IconCanvas& c) {
  const QColor none(Qt::transparent);
  // The tile, in the header's blues, with the arcs of the network.
  c.RoundedRect(QRectF(8, 8, 240, 240), 44,
                Linear({8, 8}, {248, 248}, {{0.0, kDeepBlue}, {1.0, kMidBlue}}), QColor(10, 30, 60),
                2);
  c.Ellipse({128, 150}, 118, 84, Paint::Solid(none), QColor(255, 255, 255, 46), 10);
  c.Ellipse({128, 150}, 96, 64, Paint::Solid(none), QColor(255, 255, 255, 30), 6);

  // The box, seen from the front: lights, a USB port and a network socket.
  c.RoundedRect(
      QRectF(36, 88, 164, 84), 16,
      Linear({0, 88}, {0, 172}, {{0.0, QColor(250, 250, 252)}, {1.0, QColor(188, 198, 212)}}),
      QColor(12, 36, 70), 4);
  const QColor lights[] = {QColor(60, 200, 90), QColor(255, 176, 32), QColor(64, 156, 255)};
  for (int i = 0; i < 3; ++i) {
    // The centres fall at x 66, 92 and 118. The gradient's radius of 10 exceeds the light's 9, so
    // the rim stops at 0.9, just short of the darkest colour.
    const QPointF centre(66 + i * 26, 114);
    c.Ellipse(
        centre, 9, 9,
        Radial(centre, 10, {{0.0, Qt::white}, {0.5, lights[i]}, {1.0, lights[i].darker(160)}}),
        none, 0);
  }
  c.RoundedRect(QRectF(58, 140, 40, 14), 3, Paint::Solid(QColor(40, 48, 60)), none, 0);
  c.RoundedRect(QRectF(134, 132, 34, 26), 4, Paint::Solid(QColor(40, 48, 60)), none, 0);

  // The cable to the printer.
  c.Curve({200, 148}, {228, 148}, {214, 200}, {226, 222}, QColor(255, 255, 255, 200), 8);
}

QImage RenderAppIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, and the area around the tile is never painted.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The cast matters: integer division would give 0 for every size below 256. At size 64 the
  // factor is 0.25, so the tile's edge at 8 lands on pixel 2.
  p.scale(double(size) / kIconDesignSize, double(size) / kIconDesignSize);
  PainterCanvas canvas(p);
  DrawAppIcon(canvas);
  // Ends painting before the image is handed to the caller.
  p.end();
  return image;
}

QString AppIconSvg() {
  SvgCanvas canvas;
  DrawAppIcon(canvas);
  return canvas.Document();
}

}  // namespace qx740::artwork
