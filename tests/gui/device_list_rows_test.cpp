// Rows of the device list as the operator reads them: a box not heard for
// ten seconds is drawn greyed, and normal again once it is heard; a version
// too long for its column is cut with an ellipsis and whole in its tooltip.

#include <QTreeWidget>
#include <QtTest>
#include <string>

#include "discovery/announcement.h"
#include "gui_test_support.h"
#include "ui/main/f_main.h"

using qx740::test::AppDir;

namespace {

QByteArray Datagram(const std::string& version) {
  const auto bytes = qx740::EncodeAnnouncement(1, 1, "QX740", version, "02:51:40:00:00:01");
  if (!bytes) qFatal("announcement not encoded");
  return QByteArray(reinterpret_cast<const char*>(bytes->data()),
                    static_cast<qsizetype>(bytes->size()));
}

bool Greyed(const Tmain& window, int row) {
  const QTreeWidgetItem* item = window.lv_device->topLevelItem(row);
  const QColor disabled = window.lv_device->palette().color(QPalette::Disabled, QPalette::Text);
  for (int column = 0; column < window.lv_device->columnCount(); ++column) {
    if (item->foreground(column).color() != disabled ||
        item->foreground(column).style() == Qt::NoBrush)
      return false;
  }
  return true;
}

}  // namespace

class DeviceListRowsTest : public QObject {
  Q_OBJECT

 private slots:
  void silentBoxesAreGreyed();
  void longVersionWholeInTooltip();
};

void DeviceListRowsTest::silentBoxesAreGreyed() {
  AppDir dir;
  Tmain window;
  qint64 now = 1000;
  window.SetClockForTesting([&] { return now; });
  window.idpsrvr1UDPRead(Datagram("V1"), QStringLiteral("127.0.0.2"));
  window.idpsrvr1UDPRead(Datagram("V1"), QStringLiteral("127.0.0.3"));

  now += Tmain::kSilentAfterMs - 1;
  window.idpsrvr1UDPRead(Datagram("V1"), QStringLiteral("127.0.0.3"));
  window.tmr1Timer();
  QVERIFY(!Greyed(window, 0));
  QVERIFY(!Greyed(window, 1));

  now += 1;  // the first box has been silent for ten seconds now
  window.tmr1Timer();
  QVERIFY(Greyed(window, 0));
  QVERIFY(!Greyed(window, 1));

  window.idpsrvr1UDPRead(Datagram("V1"), QStringLiteral("127.0.0.2"));
  QVERIFY(!Greyed(window, 0));
}

void DeviceListRowsTest::longVersionWholeInTooltip() {
  AppDir dir;
  Tmain window;
  const std::string version = "QX740 V2.3.1 build 20261201 rc12";  // all 32 bytes
  window.idpsrvr1UDPRead(Datagram(version), QStringLiteral("127.0.0.2"));
  QCOMPARE(window.lv_device->topLevelItem(0)->toolTip(2), QString::fromStdString(version));
  QCOMPARE(window.lv_device->textElideMode(), Qt::ElideRight);
}

QTEST_MAIN(DeviceListRowsTest)
#include "device_list_rows_test.moc"
