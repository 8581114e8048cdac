// The window's pictures: the pixels compiled into the program show the
// header strip and the restart icon, and the header strip shows its
// picture stretched to whatever size it has, also after it has been resized.

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QtTest>
#include <cstdlib>

#include "ui/main/artwork.h"
#include "ui/main/header_picture.h"
#include "ui/main/picture_stretch.h"

namespace {

QImage Grab(qx740::HeaderPicture& widget) {
  return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The mean difference per colour channel of two images of one size.
double MeanDifference(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
             std::abs(qBlue(p) - qBlue(q));
    }
  }
  return sum / (3.0 * a.width() * a.height());
}

}  // namespace

class ArtworkTest : public QObject {
  Q_OBJECT

 private slots:
  void compiledInPixelsShowThePictures();
  void headerShowsPictureAtItsSize_data();
  void headerShowsPictureAtItsSize();
  void headerFollowsResizes();
  void headerUnpacksThePictureOnlyWhenStretched();
};

// The compiled-in pixels themselves, looked at where the picture has
// something to show: a wrong channel order, a gradient turned round, a lost
// layer or blank data fails here (the build-time generator cannot be its
// own yardstick).
void ArtworkTest::compiledInPixelsShowThePictures() {
  const QImage header = qx740::HeaderPictureImage();
  QCOMPARE(header.size(), QSize(596, 80));
  QVERIFY(!header.hasAlphaChannel());
  QCOMPARE(qx740::HeaderPictureAtDesignWidth(), qx740::StretchPicture(header, QSize(598, 80)));

  // Deep blue on the left, almost white on the right.
  const QRgb left = header.pixel(2, 10);
  QVERIFY2(qBlue(left) > qRed(left) + 60 && qBlue(left) < 160, "left edge not deep blue");
  const QRgb right = header.pixel(593, 10);
  QVERIFY2(qRed(right) > 225 && qGreen(right) > 225 && qBlue(right) > 225, "right edge not white");
  // The box's three lights: green, amber, blue, from left to right.
  const QRgb power = header.pixel(36, 34);
  const QRgb network = header.pixel(47, 34);
  const QRgb printer = header.pixel(58, 34);
  QVERIFY2(qGreen(power) > qRed(power) + 40 && qGreen(power) > qBlue(power) + 40, "power light");
  QVERIFY2(qRed(network) > qBlue(network) + 80, "network light");
  QVERIFY2(qBlue(printer) > qRed(printer) + 80, "printer light");
  // The product name in white over the blue: many white pixels there, none
  // in the same band before it.
  auto whitePixels = [&header](const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        const QRgb p = header.pixel(x, y);
        if (qRed(p) > 235 && qGreen(p) > 235 && qBlue(p) > 235) ++count;
      }
    }
    return count;
  };
  QVERIFY(whitePixels(QRect(135, 20, 110, 28)) > 200);
  QCOMPARE(whitePixels(QRect(2, 2, 16, 70)), 0);

  // The restart icon: a transparent ground with a green arrow on it.
  const QImage icon = qx740::RestartIcon().pixmap(QSize(16, 16)).toImage();
  QCOMPARE(icon.size(), QSize(16, 16));
  QCOMPARE(qAlpha(icon.pixel(0, 15)), 0);
  QCOMPARE(qAlpha(icon.pixel(8, 8)), 0);  // the circle's middle
  const QRgb arrow = icon.pixel(8, 13);
  QCOMPARE(qAlpha(arrow), 255);
  QVERIFY(qGreen(arrow) > qRed(arrow) + 60 && qGreen(arrow) > qBlue(arrow) + 40);
}

void ArtworkTest::headerShowsPictureAtItsSize_data() {
  QTest::addColumn<QSize>("size");
  QTest::newRow("the picture's own size") << QSize(596, 80);
  QTest::newRow("the window's design width") << QSize(598, 80);
  QTest::newRow("a maximised window") << QSize(1280, 80);
  QTest::newRow("smaller both ways") << QSize(300, 40);
}

void ArtworkTest::headerShowsPictureAtItsSize() {
  QFETCH(QSize, size);
  const QImage picture = qx740::HeaderPictureImage();
  qx740::HeaderPicture widget(picture);
  widget.resize(size);

  const QImage shown = Grab(widget);
  QCOMPARE(shown.size(), size);
  if (size == picture.size()) {
    QCOMPARE(shown, picture);
  } else {
    // Stretched, not cropped or tiled: brought back to the picture's size it
    // differs only where the smoothing blurs an edge.
    const QImage back =
        shown.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QVERIFY2(MeanDifference(back, picture) < 4.0,
             qPrintable(QString::number(MeanDifference(back, picture))));
  }
}

void ArtworkTest::headerFollowsResizes() {
  const QImage picture = qx740::HeaderPictureImage();
  const QImage designWidth = qx740::HeaderPictureAtDesignWidth();
  qx740::HeaderPicture widget(picture, designWidth);
  widget.resize(designWidth.size());
  const QImage first = Grab(widget);
  widget.resize(900, 60);
  const QImage wider = Grab(widget);
  widget.resize(designWidth.size());
  const QImage backAgain = Grab(widget);

  // The ready-made copy shows only at its own size; any other size gets the
  // same stretch as a widget that never had a copy.
  QCOMPARE(first, designWidth);
  qx740::HeaderPicture fresh(picture);
  fresh.resize(900, 60);
  QCOMPARE(wider, Grab(fresh));
  QCOMPARE(backAgain, designWidth);
}

// The window starts at its design size: the picture at its own width is
// unpacked only once another size is shown, and then once.
void ArtworkTest::headerUnpacksThePictureOnlyWhenStretched() {
  const QImage designWidth = qx740::HeaderPictureAtDesignWidth();
  int loads = 0;
  qx740::HeaderPicture widget(
      [&loads] {
        ++loads;
        return qx740::HeaderPictureImage();
      },
      designWidth);
  widget.resize(designWidth.size());
  QCOMPARE(Grab(widget), designWidth);
  QCOMPARE(loads, 0);

  widget.resize(900, 60);
  const QImage wider = Grab(widget);
  widget.resize(1000, 80);
  Grab(widget);
  QCOMPARE(loads, 1);
  qx740::HeaderPicture eager(qx740::HeaderPictureImage());
  eager.resize(900, 60);
  QCOMPARE(wider, Grab(eager));
  QCOMPARE(widget.Picture(), qx740::HeaderPictureImage());
}

QTEST_MAIN(ArtworkTest)
#include "artwork_test.moc"
