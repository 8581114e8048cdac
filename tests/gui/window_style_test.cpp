// The window's style: group box frames exactly as the Fusion style draws
// them, and tabs drawn as flat buttons (the chosen one pressed in, the one
// under the mouse bordered).

#include <QApplication>
#include <QGroupBox>
#include <QProxyStyle>
#include <QStyle>
#include <QTabBar>
#include <QtTest>
#include <memory>

#include "ui/main/window_style.h"

namespace {

// The whole widget, or the given part of it.
QImage Grab(QWidget* widget, const QRect& area = QRect(QPoint(0, 0), QSize(-1, -1))) {
  // The default area has an invalid size, which QWidget::grab takes to mean everything to the
  // lower right corner. Converting to RGB32 leaves the alpha channel out, so comparing two grabs
  // compares colours only.
  return widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// A tab bar with four captions, shown, in the window's document mode.
struct TabBar {
  // setStyle does not take ownership, so the style has to outlive the bar. The tests declare the
  // style first and the TabBar after it, which destroys them in the right order.
  explicit TabBar(QStyle* style) {
    bar.setDocumentMode(true);
    bar.setDrawBase(false);
    bar.setStyle(style);
    for (const char* caption : {"Device List", "Config Parameter", "Firmware update", "设备列表"})
      bar.addTab(QString::fromUtf8(caption));
    bar.resize(bar.sizeHint());
    bar.show();
  }
  QTabBar bar;
};

}  // namespace

class WindowStyleTest : public QObject {
  Q_OBJECT

 private slots:
  void groupBoxFrameIsTheBaseStyles_data();
  void groupBoxFrameIsTheBaseStyles();
  void chosenTabLooksPressed();
  void tabUnderMouseShowsBorder();
  void captionsFitTheirTabs();
};

void WindowStyleTest::groupBoxFrameIsTheBaseStyles_data() {
  QTest::addColumn<QString>("title");
  QTest::addColumn<bool>("checkable");
  QTest::addColumn<QSize>("size");
  QTest::newRow("titled") << "Device network parameter setting" << false << QSize(580, 158);
  QTest::newRow("chinese title") << QString::fromUtf8("设备网络参数设置") << false
                                 << QSize(300, 90);
  QTest::newRow("untitled") << "" << false << QSize(200, 60);
  QTest::newRow("checkable") << "Use it" << true << QSize(200, 60);
  QTest::newRow("smaller than the picture") << "x" << false << QSize(40, 30);
}

// Both styles are built on the application's own style name, so a difference between the two
// pictures can only come from what WindowStyle adds.
void WindowStyleTest::groupBoxFrameIsTheBaseStyles() {
  QFETCH(QString, title);
  QFETCH(bool, checkable);
  QFETCH(QSize, size);
  const QString base = QApplication::style()->name();
  qx740::WindowStyle windowStyle(base);
  QProxyStyle plainStyle(base);

  // A new box for each picture keeps state from passing between them, and it is gone before its
  // style is.
  auto draw = [&](QStyle* style) {
    QGroupBox box(title);
    box.setCheckable(checkable);
    box.setStyle(style);
    box.resize(size);
    return Grab(&box);
  };
  const QImage drawn = draw(&windowStyle);
  // Two empty grabs would also be equal, so the size is checked first. This expects a device pixel
  // ratio of 1.
  QCOMPARE(drawn.size(), size);
  QCOMPARE(drawn, draw(&plainStyle));
}

void WindowStyleTest::chosenTabLooksPressed() {
  qx740::WindowStyle style(QApplication::style()->name());
  TabBar tabs(&style);
  QVERIFY(QTest::qWaitForWindowExposed(&tabs.bar));
  const QRect second = tabs.bar.tabRect(1);

  tabs.bar.setCurrentIndex(0);
  const QImage plain = Grab(&tabs.bar, second);
  tabs.bar.setCurrentIndex(1);
  const QImage chosen = Grab(&tabs.bar, second);
  tabs.bar.setCurrentIndex(0);

  QVERIFY(chosen != plain);
  // Going back to the first tab must restore the picture exactly, so the difference above comes
  // from the selection alone.
  QCOMPARE(Grab(&tabs.bar, second), plain);
  // Pressed in: darker above the caption than below it.
  const int middle = second.width() / 2;
  QVERIFY(qGray(chosen.pixel(middle, 2)) < qGray(chosen.pixel(middle, second.height() - 2)));
}

void WindowStyleTest::tabUnderMouseShowsBorder() {
  qx740::WindowStyle style(QApplication::style()->name());
  TabBar tabs(&style);
  QVERIFY(QTest::qWaitForWindowExposed(&tabs.bar));
  QVERIFY(tabs.bar.testAttribute(Qt::WA_Hover));
  const QRect third = tabs.bar.tabRect(2);
  const QPoint away = tabs.bar.tabRect(0).center();

  // The pointer starts on the first tab, so the picture taken before has no hover on the third.
  // The later comparisons poll, because the repaint follows once events are processed.
  QTest::mouseMove(&tabs.bar, away);
  const QImage before = Grab(&tabs.bar, third);
  QTest::mouseMove(&tabs.bar, third.center());
  QTRY_VERIFY(Grab(&tabs.bar, third) != before);
  QTest::mouseMove(&tabs.bar, away);
  QTRY_COMPARE(Grab(&tabs.bar, third), before);
}

void WindowStyleTest::captionsFitTheirTabs() {
  qx740::WindowStyle style(QApplication::style()->name());
  TabBar tabs(&style);
  const QFontMetrics metrics = tabs.bar.fontMetrics();
  for (int i = 0; i < tabs.bar.count(); ++i) {
    const QRect tab = tabs.bar.tabRect(i);
    // The margin is strict: a caption 60 pixels wide needs a tab of at least 77.
    QVERIFY2(tab.width() > metrics.horizontalAdvance(tabs.bar.tabText(i)) + 16,
             qPrintable(tabs.bar.tabText(i)));
    QVERIFY(tab.height() > metrics.height() + 6);
  }
}

QTEST_MAIN(WindowStyleTest)
#include "window_style_test.moc"
