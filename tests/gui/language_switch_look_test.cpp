// What the language switch looks like, judged by its pixels: readable over
// the header picture under a light and a dark desktop palette, and red
// while the mouse rests on a label.

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QtTest>
#include <algorithm>

#include "gui_test_support.h"
#include "ui/main/f_main.h"

using qx740::test::AppDir;

namespace {

QPalette DarkPalette() {
  QPalette dark;
  const QColor window(0x2d, 0x2d, 0x2d);
  const QColor text(0xe8, 0xe8, 0xe8);
  for (const auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
    dark.setColor(role, window);
  for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    dark.setColor(role, text);
  return dark;
}

// The label as drawn over the window, picture included.
QImage Drawn(Tmain& window, QLabel* label) {
  return window.grab(label->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The largest difference in lightness between any pixel and the area's
// most common lightness (its background): text that cannot be seen has
// next to none.
int Contrast(const QImage& image) {
  int counts[256] = {};
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x)
      ++counts[qGray(image.pixel(x, y))];
  }
  const int background = static_cast<int>(std::max_element(counts, counts + 256) - counts);
  int contrast = 0;
  for (int level = 0; level < 256; ++level) {
    if (counts[level] > 0) contrast = std::max(contrast, std::abs(level - background));
  }
  return contrast;
}

int RedPixels(const QImage& image) {
  int red = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 150 && c.green() < 100 && c.blue() < 100) ++red;
    }
  }
  return red;
}

}  // namespace

class LanguageSwitchLookTest : public QObject {
  Q_OBJECT

 private slots:
  void readableUnderAnyPalette_data();
  void readableUnderAnyPalette();
  void hoverTurnsTheLabelRed_data();
  void hoverTurnsTheLabelRed();
};

void LanguageSwitchLookTest::readableUnderAnyPalette_data() {
  QTest::addColumn<bool>("dark");
  QTest::addColumn<QString>("label");
  for (const bool dark : {false, true}) {
    for (const char* label : {"lbl7", "lbl8", "lbl9"}) {
      QTest::addRow("%s palette, %s", dark ? "dark" : "light", label) << dark << label;
    }
  }
}

void LanguageSwitchLookTest::readableUnderAnyPalette() {
  QFETCH(bool, dark);
  QFETCH(QString, label);
  AppDir dir;
  const QPalette saved = QApplication::palette();
  if (dark) QApplication::setPalette(DarkPalette());
  Tmain window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  auto* shown = window.findChild<QLabel*>(label);
  QVERIFY(shown != nullptr);
  const int contrast = Contrast(Drawn(window, shown));
  QApplication::setPalette(saved);
  QVERIFY2(contrast >= 120, qPrintable(QStringLiteral("contrast %1").arg(contrast)));
}

void LanguageSwitchLookTest::hoverTurnsTheLabelRed_data() {
  QTest::addColumn<QString>("label");
  QTest::newRow("中文") << "lbl7";
  QTest::newRow("ENG") << "lbl9";
}

void LanguageSwitchLookTest::hoverTurnsTheLabelRed() {
  QFETCH(QString, label);
  AppDir dir;
  Tmain window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  auto* hovered = window.findChild<QLabel*>(label);
  QVERIFY(hovered != nullptr);
  QCOMPARE(RedPixels(Drawn(window, hovered)), 0);

  QTest::mouseMove(hovered, hovered->rect().center());
  QTRY_VERIFY2(RedPixels(Drawn(window, hovered)) > 5, "no red text while hovered");

  QTest::mouseMove(window.pgc1, window.pgc1->rect().center());
  QTRY_COMPARE(RedPixels(Drawn(window, hovered)), 0);
}

QTEST_MAIN(LanguageSwitchLookTest)
#include "language_switch_look_test.moc"
