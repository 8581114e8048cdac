// The window's frame: the log pane and the status bar that toggles it, the
// owner-drawn panel's rectangle, the USB status panel and resizing.

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSizeGrip>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include "gui_test_support.h"
#include "ui/main/f_main.h"
#include "ui/main/header_picture.h"
#include "ui/main/status_panels.h"

using qx740::test::AppDir;

namespace {

// Lets the page's layout catch up with a shown or hidden log pane.
void SettleLayout() {
  // A null receiver delivers the pending layout requests of all objects at once, so geometry read
  // afterwards is the new one without a wait on the event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

}  // namespace

// Each test makes its own window, so a pane left open or a resized frame cannot reach the next
// test. Neighbouring widgets are checked to touch with bottom() + 1, because QRect::bottom() is
// top + height - 1, the last row inside.
class MainFrameTest : public QObject {
  Q_OBJECT

 private slots:
  void statusBarDoubleClickTogglesLogPane_data();
  void statusBarDoubleClickTogglesLogPane();
  void logPaneTogglesFromEveryPage_data();
  void logPaneTogglesFromEveryPage();
  void ownerDrawnPanelRecordsItsRectangle();
  void usbPanelEmptyWithoutBox();
  void resizingStretchesFrameOnly_data();
  void resizingStretchesFrameOnly();
};

void MainFrameTest::statusBarDoubleClickTogglesLogPane_data() {
  QTest::addColumn<QString>("where");
  QTest::newRow("USB panel") << "panel0";
  QTest::newRow("owner-drawn panel") << "panel2";
  QTest::newRow("size grip") << "grip";
}

void MainFrameTest::statusBarDoubleClickTogglesLogPane() {
  QFETCH(QString, where);
  AppDir dir;
  Tmain window;
  // isVisible() is false for a child of a page that is not in front, so the pane's page must be
  // current before its visibility says anything.
  window.pgc1->setCurrentWidget(window.ts1);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QWidget* target = window.stat1;
  // The grip row gets panel 2's centre here too, but the block below replaces it: the grip is a
  // child widget with coordinates of its own.
  QPoint point = window.stat1->PanelRect(where == QLatin1String("panel0") ? 0 : 2).center();
  if (where == QLatin1String("grip")) {
    target = window.stat1->findChild<QSizeGrip*>();
    QVERIFY(target != nullptr);
    point = target->rect().center();
  }

  QVERIFY(!window.mmo1->isVisible());
  QCOMPARE(window.lv_device->geometry().bottom() + 1, window.pnl1->geometry().top());
  // Both lines are logged while the pane is hidden and must be there once it shows. The double
  // blank and the tags would be lost if the text were taken as HTML.
  window.PutMsg(QStringLiteral("91  92"));
  window.PutMsg(QStringLiteral("<b>not markup</b>"));

  QTest::mouseDClick(target, Qt::LeftButton, {}, point);
  SettleLayout();
  QVERIFY(window.mmo1->isVisible());
  QCOMPARE(window.mmo1->height(), 53);
  QCOMPARE(window.mmo1->geometry().bottom() + 1, window.pnl1->geometry().top());
  QCOMPARE(window.lv_device->geometry().bottom() + 1, window.mmo1->geometry().top());
  QCOMPARE(window.mmo1->toPlainText(), QStringLiteral("91  92\n<b>not markup</b>"));

  // Hiding the pane gives its 53 rows back to the list and must not clear the logged text.
  QTest::mouseDClick(target, Qt::LeftButton, {}, point);
  SettleLayout();
  QVERIFY(!window.mmo1->isVisible());
  QCOMPARE(window.lv_device->geometry().bottom() + 1, window.pnl1->geometry().top());
  QCOMPARE(window.mmo1->toPlainText(), QStringLiteral("91  92\n<b>not markup</b>"));
}

void MainFrameTest::logPaneTogglesFromEveryPage_data() {
  QTest::addColumn<int>("page");
  QTest::newRow("Device List") << 0;
  QTest::newRow("Config Parameter") << 1;
  QTest::newRow("Firmware update") << 2;
  QTest::newRow("Remote printing") << 3;
}

// The pane lives on the Device List page; from any page the first
// double-click shows it and the second hides it again.
void MainFrameTest::logPaneTogglesFromEveryPage() {
  QFETCH(int, page);
  AppDir dir;
  dir.WriteConfig("[SYSTEM]\r\nREMOTE=1\r\n");
  Tmain window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const auto doubleClickOn = [&](int index) {
    window.pgc1->setCurrentIndex(index);
    QTest::mouseDClick(window.stat1, Qt::LeftButton, {}, window.stat1->PanelRect(2).center());
  };
  // Brings page 0 to the front as a side effect, which is why doubleClickOn selects its page anew
  // each time. For page 3 the order is: page 3, double-click, page 0, look.
  const auto shownOnDeviceList = [&] {
    window.pgc1->setCurrentIndex(0);
    SettleLayout();
    return window.mmo1->isVisible();
  };

  QVERIFY(!shownOnDeviceList());
  doubleClickOn(page);
  QVERIFY(shownOnDeviceList());
  doubleClickOn(page);
  QVERIFY(!shownOnDeviceList());
  QCOMPARE(window.lv_device->geometry().bottom() + 1, window.pnl1->geometry().top());
}

void MainFrameTest::ownerDrawnPanelRecordsItsRectangle() {
  AppDir dir;
  Tmain window;
  // Painting fills the rectangle in, so a window that was never shown still has zeros.
  QCOMPARE(window.ProgressBarRect.Left, 0);
  QCOMPARE(window.ProgressBarRect.Right, 0);

  for (const QSize size : {QSize(598, 368), QSize(820, 400)}) {
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // repaint() paints before it returns, so the rectangle belongs to the size just set: Right is
    // 598 in the first round and 820 in the second.
    window.stat1->repaint();
    QCOMPARE(window.ProgressBarRect.Left, 100);
    QCOMPARE(window.ProgressBarRect.Right, window.stat1->width());
    QCOMPARE(window.stat1->width(), size.width());
    QVERIFY(window.ProgressBarRect.Top >= 0);
    QVERIFY(window.ProgressBarRect.Top < window.ProgressBarRect.Bottom);
    QVERIFY(window.ProgressBarRect.Bottom <= window.stat1->height());
  }
}

void MainFrameTest::usbPanelEmptyWithoutBox() {
  AppDir dir;
  Tmain window;
  // A stale text is planted first, since a panel that was empty anyway would pass even if the
  // timer handler, called directly here, did nothing.
  window.stat1->SetPanelText(0, QStringLiteral("USB"));

  window.tmr1Timer();

  QVERIFY(!window.USB.isFindPrint);
  QCOMPARE(window.stat1->PanelText(0), QString());
  QCOMPARE(window.stat1->PanelText(1), QString());
}

void MainFrameTest::resizingStretchesFrameOnly_data() {
  QTest::addColumn<QSize>("size");
  QTest::newRow("wider and taller") << QSize(900, 560);
  // Narrower than the design is refused now: the minimum size shows every
  // control (window_on_screen_test).
  QTest::newRow("taller only") << QSize(598, 500);
}

void MainFrameTest::resizingStretchesFrameOnly() {
  QFETCH(QSize, size);
  AppDir dir;
  Tmain window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // Taken after the window is shown, when its layout is in place; the controls must keep both
  // position and size within their parents.
  const QRect label7 = window.lbl7->geometry();
  const QRect label9 = window.lbl9->geometry();
  const QRect apply = window.btn1->geometry();

  window.resize(size);
  QCOMPARE(window.size(), size);

  // The three parts stack without a gap. At 900 x 560 the picture takes rows 0 to 79, the pages
  // start at 80 and are 560 - 80 - 19 = 461 high, and the status bar starts at 541.
  QCOMPARE(window.img1->geometry(), QRect(0, 0, size.width(), 80));
  QCOMPARE(window.pgc1->geometry(), QRect(0, 80, size.width(), size.height() - 80 - 19));
  QCOMPARE(window.stat1->geometry(), QRect(0, size.height() - 19, size.width(), 19));
  QCOMPARE(window.lbl7->geometry(), label7);
  QCOMPARE(window.lbl9->geometry(), label9);
  QCOMPARE(window.btn1->geometry(), apply);
}

QTEST_MAIN(MainFrameTest)
#include "main_frame_test.moc"
