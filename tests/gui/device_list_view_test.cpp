// The device list repaints a row that a datagram changed whenever that row
// can be seen, wherever the list is scrolled: what the screen shows is what
// a fresh drawing of the list shows.

#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>
#include <cstring>

#include "gui_test_support.h"
#include "tests/common/datagram.h"
#include "ui/main/f_main.h"

using qx740::test::AppDir;

namespace {

QByteArray Datagram(const QByteArray& version) {
  return qx740::test::Datagram(version, "00:11:22:33:44:55", 1);
}

QString Sender(int row) {
  return QStringLiteral("10.0.%1.%2").arg(row / 200).arg(row % 200 + 1);
}

// The list's visible part as the screen shows it.
QImage OnScreen(Tmain& window) {
  QWidget* viewport = window.lv_device->viewport();
  const QPoint at = viewport->mapTo(&window, QPoint(0, 0));
  return window.screen()
      ->grabWindow(window.winId(), at.x(), at.y(), viewport->width(), viewport->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// The same part drawn afresh.
QImage Drawn(Tmain& window) {
  return window.lv_device->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class DeviceListViewTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { Tmain::SetAnnouncePortForTesting(0); }
  void changedRowIsRepainted_data();
  void changedRowIsRepainted();
};

void DeviceListViewTest::changedRowIsRepainted_data() {
  QTest::addColumn<int>("rows");
  QTest::addColumn<int>("scrollTo");  // first row shown
  QTest::addColumn<int>("changed");
  QTest::newRow("short list") << 3 << 0 << 1;
  QTest::newRow("first row of a long list") << 300 << 0 << 0;
  QTest::newRow("last row in view") << 300 << 0 << -1;
  QTest::newRow("scrolled, top row") << 300 << 150 << 150;
  QTest::newRow("scrolled, row in the middle") << 300 << 150 << 152;
  QTest::newRow("scrolled to the end, last row") << 300 << 299 << 299;
}

void DeviceListViewTest::changedRowIsRepainted() {
  QFETCH(int, rows);
  QFETCH(int, scrollTo);
  QFETCH(int, changed);
  AppDir dir;
  Tmain window;
  window.show();
  window.pgc1->setCurrentIndex(0);
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  for (int row = 0; row < rows; ++row)
    window.idpsrvr1UDPRead(Datagram("V1"), Sender(row));
  window.lv_device->scrollToItem(window.lv_device->topLevelItem(scrollTo),
                                 QAbstractItemView::PositionAtTop);
  QTRY_COMPARE(OnScreen(window), Drawn(window));
  if (changed < 0) {
    // The last row that is even partly in view.
    const QModelIndex last =
        window.lv_device->indexAt(QPoint(1, window.lv_device->viewport()->height() - 1));
    QVERIFY(last.isValid());
    changed = last.row();
  }
  const QImage before = OnScreen(window);

  window.idpsrvr1UDPRead(Datagram("V2.0-changed-version"), Sender(changed));

  QCOMPARE(window.lv_device->topLevelItem(changed)->text(2),
           QStringLiteral("V2.0-changed-version"));
  QTRY_VERIFY(OnScreen(window) != before);
  QCOMPARE(OnScreen(window), Drawn(window));
}

QTEST_MAIN(DeviceListViewTest)
#include "device_list_view_test.moc"
