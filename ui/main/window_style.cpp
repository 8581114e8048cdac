#include "ui/main/window_style.h"

#include <qdrawutil.h>
#include <QGroupBox>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionTab>
#include <QTabBar>

#include "ui/main/artwork.h"

namespace qx740 {

namespace {

// Around each caption, from the outside in: the gap to the neighbours, the
// border, the room inside the border.
constexpr int kMarginLeft = 2;
constexpr int kMarginTop = 2;
constexpr int kMarginRight = 2;
constexpr int kMarginBottom = 1;
constexpr int kBorder = 1;
constexpr int kPaddingX = 8;
constexpr int kPaddingY = 3;
constexpr qreal kRadius = 2;

// How Fusion lays its frame picture over a group box: the room above the
// frame for the title, and the picture's corners that are never stretched.
constexpr int kGroupBoxTopMargin = 3;
constexpr QMargins kGroupBoxFrameCorners(6, 6, 6, 6);

QRect BorderRect(const QRect& tab) {
  return tab.adjusted(kMarginLeft, kMarginTop, -kMarginRight, -kMarginBottom);
}

QRect CaptionRect(const QRect& tab) {
  const int inset = kBorder;
  return BorderRect(tab).adjusted(inset + kPaddingX, inset + kPaddingY, -inset - kPaddingX,
                                  -inset - kPaddingY);
}

// One side of the border: a straight line and the halves of the two
// rounded corners next to it, so that where two colours meet they meet at
// 45 degrees. Angles as QPainter counts them, from three o'clock
// counter-clockwise.
struct Side {
  QLineF line;
  QRectF firstCorner;
  int firstStart;
  QRectF secondCorner;
  int secondStart;
};

// The eighth of the circle in corner from start degrees (a multiple of 45)
// on, as one cubic curve. QPainter::drawArc would do the same through the
// sine and cosine of libm, whose code and tables the tool's start would
// bring in for these eight small corners alone; at multiples of 45 degrees
// the points are known.
QPainterPath EighthArc(const QRectF& corner, int start) {
  constexpr qreal kHalfRoot2 = 0.70710678118654752;
  // cos and sin of 0, 45, ..., 315 degrees.
  constexpr qreal kCos[8] = {1, kHalfRoot2, 0, -kHalfRoot2, -1, -kHalfRoot2, 0, kHalfRoot2};
  constexpr qreal kSin[8] = {0, kHalfRoot2, 1, kHalfRoot2, 0, -kHalfRoot2, -1, -kHalfRoot2};
  // The control points' distance for a curve over 45 degrees of a unit
  // circle: 4/3 tan(45 degrees / 4).
  constexpr qreal kControl = 0.26521648983954400;
  const int from = (start / 45) % 8;
  const int to = (from + 1) % 8;
  const QPointF centre = corner.center();
  const qreal rx = corner.width() / 2;
  const qreal ry = corner.height() / 2;
  // Screen y grows downwards, QPainter's angles counter-clockwise.
  auto at = [&](qreal x, qreal y) { return QPointF(centre.x() + rx * x, centre.y() - ry * y); };
  QPainterPath arc(at(kCos[from], kSin[from]));
  arc.cubicTo(at(kCos[from] - kControl * kSin[from], kSin[from] + kControl * kCos[from]),
              at(kCos[to] + kControl * kSin[to], kSin[to] - kControl * kCos[to]),
              at(kCos[to], kSin[to]));
  return arc;
}

void DrawSide(QPainter* painter, const Side& side, const QColor& colour) {
  painter->setPen(QPen(colour, kBorder, Qt::SolidLine, Qt::FlatCap));
  painter->setBrush(Qt::NoBrush);
  painter->drawLine(side.line);
  painter->drawPath(EighthArc(side.firstCorner, side.firstStart));
  painter->drawPath(EighthArc(side.secondCorner, side.secondStart));
}

void DrawTabShape(const QStyleOptionTab& tab, QPainter* painter) {
  const QPalette& palette = tab.palette;
  const bool selected = tab.state & QStyle::State_Selected;
  const bool hovered = (tab.state & QStyle::State_MouseOver) && (tab.state & QStyle::State_Enabled);
  const QRectF outer(BorderRect(tab.rect));

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QPainterPath face;
  face.addRoundedRect(outer, kRadius, kRadius);
  painter->fillPath(face, palette.color(selected ? QPalette::Midlight : QPalette::Button));

  if (selected || hovered) {
    // The border's centre line and the squares that hold its corners.
    const QRectF line =
        outer.adjusted(kBorder / 2.0, kBorder / 2.0, -kBorder / 2.0, -kBorder / 2.0);
    const qreal d = 2 * kRadius - kBorder;
    const QRectF topLeft(line.left(), line.top(), d, d);
    const QRectF topRight(line.right() - d, line.top(), d, d);
    const QRectF bottomLeft(line.left(), line.bottom() - d, d, d);
    const QRectF bottomRight(line.right() - d, line.bottom() - d, d, d);
    const qreal r = d / 2;
    const Side top{
        {line.left() + r, line.top(), line.right() - r, line.top()}, topLeft, 90, topRight, 45};
    const Side left{{line.left(), line.top() + r, line.left(), line.bottom() - r},
                    topLeft,
                    135,
                    bottomLeft,
                    180};
    const Side bottom{{line.left() + r, line.bottom(), line.right() - r, line.bottom()},
                      bottomLeft,
                      225,
                      bottomRight,
                      270};
    const Side right{{line.right(), line.top() + r, line.right(), line.bottom() - r},
                     bottomRight,
                     315,
                     topRight,
                     0};
    // Pressed in: dark above and to the left, light below and to the right.
    const QColor upper = palette.color(selected ? QPalette::Dark : QPalette::Mid);
    const QColor lower = palette.color(selected ? QPalette::Light : QPalette::Mid);
    DrawSide(painter, bottom, lower);
    DrawSide(painter, right, lower);
    DrawSide(painter, left, upper);
    DrawSide(painter, top, upper);
  }
  painter->restore();
}

}  // namespace

WindowStyle::WindowStyle(const QString& baseStyle) : QProxyStyle(baseStyle) {
  if (this->baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0) {
    const QImage frame = GroupBoxFrameImage();
    if (!frame.isNull()) groupBoxFrame_ = QPixmap::fromImage(frame);
  }
}

void WindowStyle::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  if (qobject_cast<QTabBar*>(widget) != nullptr) widget->setAttribute(Qt::WA_Hover);
}

int WindowStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                             const QWidget* widget) const {
  switch (metric) {
    case PM_TabBarTabHSpace:
      return kMarginLeft + kMarginRight + 2 * (kBorder + kPaddingX);
    case PM_TabBarTabVSpace:
      return kMarginTop + kMarginBottom + 2 * (kBorder + kPaddingY);
    case PM_TabBarTabShiftHorizontal:
    case PM_TabBarTabShiftVertical:
      return 0;  // a chosen tab's caption stays where it was
    default:
      return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

QSize WindowStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                    const QSize& size, const QWidget* widget) const {
  // The tab bar has already added the room of PM_TabBarTabHSpace/VSpace.
  if (type == CT_TabBarTab) return size;
  return QProxyStyle::sizeFromContents(type, option, size, widget);
}

void WindowStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
  const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
  if (tab != nullptr && element == CE_TabBarTabShape) {
    DrawTabShape(*tab, painter);
    return;
  }
  if (tab != nullptr && element == CE_TabBarTabLabel) {
    int alignment = Qt::AlignCenter | Qt::TextShowMnemonic;
    if (!proxy()->styleHint(SH_UnderlineShortcut, option, widget)) {
      alignment |= Qt::TextHideMnemonic;
    }
    proxy()->drawItemText(painter, CaptionRect(tab->rect), alignment, tab->palette,
                          tab->state & State_Enabled, tab->text, QPalette::WindowText);
    // The tab bar takes the focus: the current tab shows it.
    if (tab->state & State_HasFocus) {
      QStyleOptionFocusRect focus;
      focus.QStyleOption::operator=(*tab);
      focus.rect = CaptionRect(tab->rect).adjusted(-3, -1, 3, 1);
      proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
    }
    return;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void WindowStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
  if (element == PE_FrameGroupBox && !groupBoxFrame_.isNull()) {
    // A group box without title or check box needs no room above its frame.
    const auto* box = qobject_cast<const QGroupBox*>(widget);
    int top = kGroupBoxTopMargin;
    if (box == nullptr || box->isCheckable() || !box->title().isEmpty()) {
      top += qMax(proxy()->pixelMetric(PM_ExclusiveIndicatorHeight, option, widget),
                  option->fontMetrics.height());
    }
    qDrawBorderPixmap(painter, option->rect.adjusted(0, top, 0, 0), kGroupBoxFrameCorners,
                      groupBoxFrame_);
    return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

}  // namespace qx740
