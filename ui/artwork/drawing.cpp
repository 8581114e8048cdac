#include "ui/artwork/drawing.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "ui/main/artwork.h"

namespace qx740::artwork {

namespace {

const QColor kDeepBlue(18, 58, 112);
const QColor kMidBlue(44, 110, 176);
const QColor kPale(232, 240, 248);

void DrawBackground(QPainter& p, const QRect& area) {
  QLinearGradient sky(area.topLeft(), area.topRight());
  sky.setColorAt(0.0, kDeepBlue);
  sky.setColorAt(0.45, kMidBlue);
  sky.setColorAt(0.85, kPale);
  sky.setColorAt(1.0, Qt::white);
  p.fillRect(area, sky);

  // Two soft arcs suggest the network the box joins.
  p.setPen(QPen(QColor(255, 255, 255, 40), 10));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(250, 150), 190, 120);
  p.setPen(QPen(QColor(255, 255, 255, 28), 6));
  p.drawEllipse(QPointF(250, 150), 240, 150);

  // A thin light rule along the bottom edge separates the strip from the pages.
  p.fillRect(QRect(area.left(), area.bottom() - 1, area.width(), 2), QColor(255, 255, 255, 90));
}

// A small box with a row of status lights and a USB port, seen from the front.
void DrawServerBox(QPainter& p) {
  const QRectF body(22, 24, 74, 36);
  QLinearGradient shade(body.topLeft(), body.bottomLeft());
  shade.setColorAt(0.0, QColor(250, 250, 252));
  shade.setColorAt(1.0, QColor(188, 198, 212));
  p.setPen(QPen(QColor(12, 36, 70), 1.2));
  p.setBrush(shade);
  p.drawRoundedRect(body, 6, 6);

  // Lights: power, network, printer.
  const QColor lights[] = {QColor(60, 200, 90), QColor(255, 176, 32), QColor(64, 156, 255)};
  for (int i = 0; i < 3; ++i) {
    const QPointF centre(34 + i * 11, 34);
    QRadialGradient glow(centre, 4);
    glow.setColorAt(0.0, Qt::white);
    glow.setColorAt(0.5, lights[i]);
    glow.setColorAt(1.0, lights[i].darker(160));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, 3.2, 3.2);
  }

  // The USB port and a network socket.
  p.setBrush(QColor(40, 48, 60));
  p.drawRoundedRect(QRectF(32, 46, 16, 6), 1, 1);
  p.drawRoundedRect(QRectF(58, 43, 14, 11), 1.5, 1.5);

  // A cable curving off to the right.
  QPainterPath cable(QPointF(96, 48));
  cable.cubicTo(QPointF(112, 48), QPointF(108, 66), QPointF(126, 66));
  p.setPen(QPen(QColor(255, 255, 255, 170), 2.2, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawPath(cable);
}

void DrawProductName(QPainter& p) {
  QFont name;
  name.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Tahoma")});
  name.setPixelSize(30);
  name.setBold(true);
  p.setFont(name);
  p.setPen(QColor(0, 0, 0, 70));
  p.drawText(QPointF(137, 49), QStringLiteral("QX740"));
  p.setPen(Qt::white);
  p.drawText(QPointF(135, 47), QStringLiteral("QX740"));

  QFont line = name;
  line.setBold(false);
  line.setPixelSize(12);
  line.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  p.setFont(line);
  p.setPen(QColor(214, 230, 248));
  p.drawText(QPointF(137, 66), QStringLiteral("PRINT SERVER"));
}

}  // namespace

QImage DrawHeaderPicture() {
  QImage canvas(kHeaderPictureWidth, kHeaderPictureHeight, QImage::Format_RGB32);
  QPainter p(&canvas);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  DrawBackground(p, canvas.rect());
  DrawServerBox(p);
  DrawProductName(p);
  p.end();
  return canvas;
}

QImage DrawRestartIcon() {
  QImage canvas(kRestartIconSize, kRestartIconSize, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter p(&canvas);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor green(30, 140, 60);
  // An almost closed circle...
  p.setPen(QPen(green, 2.0, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(QRectF(2.5, 2.5, 11, 11), 100 * 16, 290 * 16);
  // ...with an arrowhead at its open end, turning clockwise.
  QPainterPath head;
  head.moveTo(8.6, 0.6);
  head.lineTo(12.4, 3.6);
  head.lineTo(8.2, 6.0);
  head.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(green);
  p.drawPath(head);
  p.end();
  return canvas;
}

}  // namespace qx740::artwork
