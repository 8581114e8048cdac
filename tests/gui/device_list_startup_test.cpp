// The announcement listener at start-up: a window listens on the port on
// IPv4 and IPv6 alone; when the port is taken, no window is made and the
// error report says why.

#include <QApplication>
#include <QUdpSocket>
#include <QtTest>
#include <memory>

#include "discovery/announcement_listener.h"
#include "gui_test_support.h"
#include "tests/common/ipv6.h"
#include "tests/common/recording_presenter.h"
#include "ui/main/f_main.h"
#include "ui/support/messages.h"

using qx740::test::AppDir;

namespace {

const QString kInUse =
    QStringLiteral("Could not bind socket. Address and port are already in use.");

int MainWindowCount() {
  int count = 0;
  for (QWidget* widget : QApplication::topLevelWidgets())
    count += qobject_cast<Tmain*>(widget) != nullptr ? 1 : 0;
  return count;
}

}  // namespace

class DeviceListStartupTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { Tmain::SetAnnouncePortForTesting(0); }
  void windowListensOnItsOwnPort();
  void takenPortMeansNoWindow_data();
  void takenPortMeansNoWindow();
  void secondCopyGetsNoWindow();
};

void DeviceListStartupTest::windowListensOnItsOwnPort() {
  AppDir dir;
  qx740::RecordingPresenter messages;
  Tmain::SetAnnouncePortForTesting(0);
  const std::unique_ptr<Tmain> window = Tmain::Create();
  QVERIFY(window != nullptr);
  QVERIFY(window->idpsrvr1->IsListening());
  QVERIFY(messages.messages.isEmpty());

  // Nobody else can bind the port while the window lives, on either family.
  const quint16 port = window->idpsrvr1->Port();
  QUdpSocket intruder;
  QVERIFY(!intruder.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::ShareAddress));
  if (qx740::test::SystemHasIPv6()) {
    QUdpSocket intruder6;
    QVERIFY(!intruder6.bind(QHostAddress::AnyIPv6, port, QAbstractSocket::ShareAddress));
  }
}

void DeviceListStartupTest::takenPortMeansNoWindow_data() {
  QTest::addColumn<QString>("occupant");
  QTest::newRow("IPv4 any-address") << "0.0.0.0";
  QTest::newRow("IPv4 loopback only") << "127.0.0.1";
  QTest::newRow("IPv6 any-address") << "::";
}

void DeviceListStartupTest::takenPortMeansNoWindow() {
  QFETCH(QString, occupant);
  AppDir dir;
  QUdpSocket holder;
  if (!holder.bind(QHostAddress(occupant), 0, QAbstractSocket::DontShareAddress)) {
    QSKIP("this system cannot bind the occupant's address");
  }
  qx740::RecordingPresenter messages;
  Tmain::SetAnnouncePortForTesting(holder.localPort());

  const std::unique_ptr<Tmain> window = Tmain::Create();

  QVERIFY(window == nullptr);
  QCOMPARE(MainWindowCount(), 0);
  QCOMPARE(messages.Texts(), QStringList{kInUse});
  QCOMPARE(messages.messages.first().source, qx740::MessageRequest::Source::kErrorReport);
}

// Another copy of the tool: the port is held by a window, not by a socket
// of the test's own.
void DeviceListStartupTest::secondCopyGetsNoWindow() {
  AppDir dir;
  qx740::RecordingPresenter messages;
  Tmain::SetAnnouncePortForTesting(0);
  const std::unique_ptr<Tmain> first = Tmain::Create();
  QVERIFY(first != nullptr);

  Tmain::SetAnnouncePortForTesting(first->idpsrvr1->Port());
  QVERIFY(Tmain::Create() == nullptr);
  QCOMPARE(messages.Texts(), QStringList{kInUse});
  QCOMPARE(MainWindowCount(), 1);
  QVERIFY(first->idpsrvr1->IsListening());
}

QTEST_MAIN(DeviceListStartupTest)
#include "device_list_startup_test.moc"
