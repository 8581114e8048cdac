// The window's pictures: the pixels compiled into the program are the ones
// the drawing code draws, and the header strip shows its picture stretched
// to whatever size it has, also after it has been resized.

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QtTest>
#include <cstdlib>

#include "ui/artwork/drawing.h"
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
  void compiledInPixelsAreTheDrawings();
  void headerShowsPictureAtItsSize_data();
  void headerShowsPictureAtItsSize();
  void headerFollowsResizes();
};

void ArtworkTest::compiledInPixelsAreTheDrawings() {
  const QImage header = qx740::HeaderPictureImage();
  QCOMPARE(header.size(), QSize(596, 80));
  QVERIFY(!header.hasAlphaChannel());
  QCOMPARE(header, qx740::artwork::DrawHeaderPicture().convertToFormat(header.format()));
  QCOMPARE(qx740::HeaderPictureAtDesignWidth(), qx740::StretchPicture(header, QSize(598, 80)));

  const QImage icon = qx740::RestartIcon().pixmap(QSize(16, 16)).toImage();
  const QImage drawn = qx740::artwork::DrawRestartIcon();
  QCOMPARE(icon.convertToFormat(drawn.format()), drawn);
  // A transparent ground with the arrow on it.
  QCOMPARE(qAlpha(drawn.pixel(0, 15)), 0);
  QVERIFY(qGreen(drawn.pixel(8, 13)) > qRed(drawn.pixel(8, 13)));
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

QTEST_MAIN(ArtworkTest)
#include "artwork_test.moc"
