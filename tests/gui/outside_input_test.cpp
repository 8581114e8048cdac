// The window against what others control: a box's version and printer
// texts and the announcements on the network are shown without controls
// that could reorder them, and a sender that forges source addresses cannot
// grow the device list beyond its most.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <cstring>
#include <string>

#include "discovery/announcement_listener.h"
#include "discovery/device_table.h"
#include "gui_test_support.h"
#include "protocol/link.h"
#include "protocol/records.h"
#include "sim/model/box_model.h"
#include "sim/model/model_link.h"
#include "tests/common/datagram.h"
#include "tests/common/recording_presenter.h"
#include "ui/main/f_main.h"
#include "ui/support/messages.h"

using qx740::test::AppDir;

namespace {

// A right-to-left override turns "LIVE-1.0" into "0.1-EVIL" on the screen;
// then C1 controls as UTF-8, an isolate and an escape sequence.
const QByteArray kHostile(
    "LIVE-\xe2\x80\xae"
    "1.0\xc2\x9b\xc2\x85\xe2\x81\xa7x\x1b[0m");
const QString kHostileShown = QStringLiteral("LIVE-?1.0???x?[0m");

using qx740::test::Datagram;

// Sends one datagram from a loopback source address of the sender's
// choice, as a spoofer on the LAN forges them.
bool SendFrom(const QByteArray& source, quint16 port, const QByteArray& datagram) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.constData(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  const bool sent = bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                    sendto(fd, datagram.constData(), datagram.size(), 0,
                           reinterpret_cast<sockaddr*>(&to), sizeof to) == datagram.size();
  close(fd);
  return sent;
}

QByteArray Forged(int i) {
  return QStringLiteral("127.2.%1.%2").arg(i / 250).arg(i % 250 + 1).toLatin1();
}

}  // namespace

class OutsideInputTest : public QObject {
  Q_OBJECT

 private slots:
  void boxTextsShowWithoutControls_data();
  void boxTextsShowWithoutControls();
  void forgedSendersStopAtTheMostOfTheList();
};

void OutsideInputTest::boxTextsShowWithoutControls_data() {
  QTest::addColumn<QString>("where");
  QTest::addColumn<QString>("expected");
  QTest::newRow("Version") << "btn6" << kHostileShown;
  QTest::newRow("printer") << "btn_next1" << kHostileShown;
  QTest::newRow("announced version") << "version" << kHostileShown;
  // The MAC field holds 20 bytes: the text up to the escape character.
  QTest::newRow("announced MAC") << "mac" << QStringLiteral("LIVE-?1.0???x?");
}

void OutsideInputTest::boxTextsShowWithoutControls() {
  QFETCH(QString, where);
  QFETCH(QString, expected);
  AppDir dir;
  Tmain window;
  // A box whose version and printer texts are hostile, on the command link.
  qx740::BoxConfig config;
  config.versionText = kHostile.toStdString();
  config.printer = kHostile.toStdString();
  qx740::BoxModel box(config);
  qx740::ModelLink link(box);
  qx740::SetCommandLink(&link);
  const auto unlink = qScopeGuard([] { qx740::SetCommandLink(nullptr); });
  qx740::RecordingPresenter presenter;

  QString shown;
  if (where == QLatin1String("version")) {
    window.idpsrvr1UDPRead(Datagram(kHostile, "AA"), QStringLiteral("10.0.0.1"));
    QCOMPARE(window.lv_device->topLevelItemCount(), 1);
    shown = window.lv_device->topLevelItem(0)->text(2);
  } else if (where == QLatin1String("mac")) {
    window.idpsrvr1UDPRead(Datagram("V1", kHostile), QStringLiteral("10.0.0.1"));
    QCOMPARE(window.lv_device->topLevelItemCount(), 1);
    shown = window.lv_device->topLevelItem(0)->text(5);
  } else {
    QTest::mouseClick(window.findChild<QPushButton*>(where), Qt::LeftButton);
    QCOMPARE(presenter.messages.size(), 1);
    shown = presenter.messages.at(0).text;
  }
  QCOMPARE(shown, expected);
}

// Real datagrams from forged loopback addresses reach the window's own
// listener: the list stops at its most and says so once in the log pane,
// while a box it already lists keeps updating.
void OutsideInputTest::forgedSendersStopAtTheMostOfTheList() {
  AppDir dir;
  Tmain window;
  const quint16 port = window.idpsrvr1->Port();
  QVERIFY(port != 0);
  const int most = qx740::DeviceTable::kMaxRows;
  QVERIFY(SendFrom("127.1.0.1", port, Datagram("KNOWN-1", "AA")));
  QTRY_COMPARE(window.lv_device->topLevelItemCount(), 1);

  // In batches that the socket's queue holds, each taken in before the next.
  const int senders = most + 100;
  for (int first = 0; first < senders; first += 100) {
    for (int i = first; i < first + 100; ++i)
      QVERIFY(SendFrom(Forged(i), port, Datagram("FORGED", "BB")));
    QTRY_COMPARE(window.lv_device->topLevelItemCount(), qMin(first + 100 + 1, most));
  }
  // The socket's datagrams come in order: once the known box's update
  // shows, every forged datagram before it has been handled. (Past the
  // most, a batch is not waited for; should the queue have overflowed, the
  // update is sent again.)
  for (int tries = 0; tries < 50; ++tries) {
    QVERIFY(SendFrom("127.1.0.1", port, Datagram("KNOWN-2", "AA")));
    if (QTest::qWaitFor([&] { return window.lv_device->topLevelItem(0)->text(2) == "KNOWN-2"; },
                        200)) {
      break;
    }
  }
  QCOMPARE(window.lv_device->topLevelItem(0)->text(2), QStringLiteral("KNOWN-2"));

  QCOMPARE(window.lv_device->topLevelItemCount(), most);
  QCOMPARE(window.lv_device->topLevelItem(most - 1)->text(0),
           QString::fromLatin1(Forged(most - 2)));
  const QStringList notices =
      window.mmo1->toPlainText().split(u'\n').filter(QStringLiteral("not listed"));
  QCOMPARE(notices, QStringList{qx740::DeviceTable::FullNotice()});
  QVERIFY(notices.at(0).contains(QStringLiteral("10000")));
}

QTEST_MAIN(OutsideInputTest)
#include "outside_input_test.moc"
