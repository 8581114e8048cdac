// The "Device List" page: rows from the boxes' announcements, the log line
// for datagrams of the wrong length, the popup menu and the three commands
// for the box on USB.

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QUdpSocket>
#include <QtTest>
#include <cstring>
#include <string>

#include "discovery/announcement_listener.h"
#include "gui_test_support.h"
#include "model_box.h"
#include "protocol/records.h"
#include "tests/common/datagram.h"
#include "tests/common/ipv6.h"
#include "tests/common/recording_presenter.h"
#include "tests/common/widgets.h"
#include "ui/main/f_main.h"
#include "ui/support/messages.h"

using qx740::test::Answering;
using qx740::test::AppDir;
using qx740::test::ModelBox;

namespace {

// The 92-byte announcement with the given fields. Texts are copied as raw
// bytes, so a test can fill a field completely or put a zero inside it.
QByteArray Datagram(int32_t bluetooth, int32_t wifi, const QByteArray& version,
                    const QByteArray& mac, const QByteArray& deviceName = "QX740-BOX") {
  // The shared helper takes wifi before bluetooth, the reverse of this function's own order. Both
  // are integers, so a swapped pair would still compile and only show up as exchanged cells.
  return qx740::test::Datagram(version, mac, wifi, bluetooth, deviceName);
}

using qx740::test::RowTexts;

// Column 0 holds the sender's address, so the result is the list of senders from top to bottom.
QStringList RowCaptions(const QTreeWidget* list) {
  QStringList captions;
  for (int row = 0; row < list->topLevelItemCount(); ++row)
    captions << list->topLevelItem(row)->text(0);
  return captions;
}

// An empty pane must give an empty list: split() on an empty string returns one empty entry, and
// the isEmpty() checks in the tests would then fail.
QStringList LogLines(const Tmain& window) {
  const QString text = window.mmo1->toPlainText();
  return text.isEmpty() ? QStringList() : text.split(u'\n');
}

// Right-clicks the list at pos (in its viewport) as the system does: the
// button press, then the context-menu request. Leaves the menu open.
void RightClick(Tmain& window, const QPoint& pos) {
  // Clicks and positions belong to the viewport, the child widget that draws the rows.
  // visualItemRect() and itemAt() use the same coordinates.
  QWidget* viewport = window.lv_device->viewport();
  // The press goes first because it may change the selection, and the menu's entries are judged by
  // the selection at the time it opens.
  QTest::mouseClick(viewport, Qt::RightButton, {}, pos);
  QContextMenuEvent request(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
  QApplication::sendEvent(viewport, &request);
  // Waits for the menu to become visible. The caller has to hide it again before the next
  // right-click, or this check would be met at once by the menu still open.
  QTRY_VERIFY(window.pm1->isVisible());
}

}  // namespace

// Most tests hand a datagram straight to the window's read handler with a sender address of their
// choice; only the last one goes through sockets. A slot ending in _data fills the table for the
// slot of the same name, which then runs once per row. Every test makes its own AppDir before its
// window, and where a ModelBox or a message recorder is used, it too is in place before the window
// exists.
class DeviceListTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void wrongLengthIsLoggedOnly_data();
  void wrongLengthIsLoggedOnly();
  void rowsAreKeyedBySender_data();
  void rowsAreKeyedBySender();
  void laterDatagramRewritesItsRow();
  void cellTexts_data();
  void cellTexts();
  void displayNameComesFromConfig();
  void popupEnablesRestartOnlyWithSelection();
  void refreshEmptiesTheListUntilTheNextDatagram();
  void restartGoesToTheBoxOnUsb_data();
  void restartGoesToTheBoxOnUsb();
  void boxTexts_data();
  void boxTexts();
  void datagramsArriveOverTheNetwork();
};

// Qt Test runs this once, ahead of the other slots. The port is a static setting of Tmain, so it
// has to be set before the first window is constructed.
void DeviceListTest::initTestCase() {
  // Each window listens on a free port of its own.
  Tmain::SetAnnouncePortForTesting(0);
}

// The lengths lie on both sides of 92, so a test for "at least 92" would fail here as surely as
// one for "at most 92".
void DeviceListTest::wrongLengthIsLoggedOnly_data() {
  QTest::addColumn<int>("length");
  QTest::addColumn<QString>("logLine");
  QTest::newRow("empty")
      << 0 << "ignored a 0-byte datagram from 192.168.1.50: an announcement has 92 bytes";
  QTest::newRow("one short")
      << 91 << "ignored a 91-byte datagram from 192.168.1.50: an announcement has 92 bytes";
  QTest::newRow("one long")
      << 93 << "ignored a 93-byte datagram from 192.168.1.50: an announcement has 92 bytes";
  QTest::newRow("beyond the receive buffer")
      << 9000 << "ignored a 9000-byte datagram from 192.168.1.50: an announcement has 92 bytes";
}

// A datagram of the wrong length must leave the list empty and add exactly one line to the log.
void DeviceListTest::wrongLengthIsLoggedOnly() {
  QFETCH(int, length);
  QFETCH(QString, logLine);
  AppDir dir;
  Tmain window;
  // A line already in the pane shows that the new one is appended and does not replace it.
  window.PutMsg(QStringLiteral("earlier line"));
  // Announcement bytes, cut or padded to the length.
  QByteArray data = Datagram(1, 1, "V1", "AA:BB");
  // Length 91 drops the last byte, 93 adds a single byte of value 1, and 0 leaves nothing. The
  // given fill byte keeps the padding defined.
  data.resize(length, '\x01');

  window.idpsrvr1UDPRead(data, QStringLiteral("192.168.1.50"));

  QCOMPARE(window.lv_device->topLevelItemCount(), 0);
  QCOMPARE(LogLines(window), QStringList({QStringLiteral("earlier line"), logLine}));
}

// The expected rows are the distinct senders in the order of their first datagram.
void DeviceListTest::rowsAreKeyedBySender_data() {
  QTest::addColumn<QStringList>("senders");
  QTest::addColumn<QStringList>("rows");
  QTest::newRow("one box twice") << QStringList{"192.168.1.7", "192.168.1.7"}
                                 << QStringList{"192.168.1.7"};
  // The key is the address text, not the box: one box heard over two addresses gets two rows, and
  // the scope after the percent sign is part of the key.
  QTest::newRow("same box over IPv4 and IPv6")
      << QStringList{"192.168.1.7", "fe80::1%eth0", "192.168.1.7", "fe80::1%eth0"}
      << QStringList{"192.168.1.7", "fe80::1%eth0"};
  QTest::newRow("one address the prefix of another")
      << QStringList{"10.0.0.10", "10.0.0.1", "10.0.0.10"} << QStringList{"10.0.0.10", "10.0.0.1"};
  // Five datagrams give three rows: .3 takes row 0, .1 row 1, .3 finds its row again, .2 goes to
  // row 2, and .1 stays in row 1.
  QTest::newRow("new boxes go to the end, known ones stay")
      << QStringList{"10.0.0.3", "10.0.0.1", "10.0.0.3", "10.0.0.2", "10.0.0.1"}
      << QStringList{"10.0.0.3", "10.0.0.1", "10.0.0.2"};
}

void DeviceListTest::rowsAreKeyedBySender() {
  QFETCH(QStringList, senders);
  QFETCH(QStringList, rows);
  AppDir dir;
  Tmain window;
  for (const QString& sender : senders)
    window.idpsrvr1UDPRead(Datagram(0, 1, "V1", "AA"), sender);
  QCOMPARE(RowCaptions(window.lv_device), rows);
  // Datagrams of the right length leave no trace in the log.
  QVERIFY(LogLines(window).isEmpty());
}

void DeviceListTest::laterDatagramRewritesItsRow() {
  AppDir dir;
  Tmain window;
  const QString box = QStringLiteral("192.168.1.7");
  window.idpsrvr1UDPRead(Datagram(1, 1, "V1.0.0-long-version-text", "00:11:22:33:44:55"), box);
  window.idpsrvr1UDPRead(Datagram(0, 0, "V2", "66:77"), QStringLiteral("192.168.1.8"));
  window.idpsrvr1UDPRead(Datagram(0, 1, "V1.1", "AA:BB"), box);

  QCOMPARE(window.lv_device->topLevelItemCount(), 2);
  // Whole cells replaced: nothing of the longer former texts remains.
  QCOMPARE(RowTexts(window.lv_device, 0), QStringList({box, "QX740", "V1.1", "-", "O", "AA:BB"}));
  QCOMPARE(RowTexts(window.lv_device, 1),
           QStringList({"192.168.1.8", "QX740", "V2", "-", "-", "66:77"}));
}

void DeviceListTest::cellTexts_data() {
  QTest::addColumn<QByteArray>("datagram");
  QTest::addColumn<QStringList>("cells");  // Device Name .. MAC

  // These two texts take up their whole fields of 32 and 20 bytes, which leaves no room for a
  // closing zero.
  const QByteArray version32(32, 'v');
  const QByteArray mac20(20, 'm');
  QTest::newRow("bluetooth 1, wifi 0")
      << Datagram(1, 0, "V1", "AA") << QStringList{"QX740", "V1", "O", "-", "AA"};
  // Only a value above zero counts as on: -1 gives "-", while the largest int gives "O".
  QTest::newRow("negative and large flags")
      << Datagram(-1, 0x7fffffff, "V1", "AA") << QStringList{"QX740", "V1", "-", "O", "AA"};
  // The smallest int is written as a subtraction because its magnitude does not fit in an int
  // literal.
  QTest::newRow("most negative flag")
      << Datagram(0, -0x7fffffff - 1, "V1", "AA") << QStringList{"QX740", "V1", "-", "-", "AA"};
  // With no zero to stop at, reading must end after 32 bytes; otherwise bytes of whatever follows
  // the field would show up in the cell.
  QTest::newRow("version fills its field")
      << Datagram(0, 0, version32, "AA") << QStringList{"QX740", version32, "-", "-", "AA"};
  // The literal is split because "\0" followed directly by "6" would be read as one octal escape.
  // The length 10 counts 5 characters, the zero and 4 more; without it the QByteArray would end at
  // the zero and the case would test nothing.
  QTest::newRow("zero byte at offset 5 ends the version")
      << Datagram(0, 0,
                  QByteArray("12345\0"
                             "6789",
                             10),
                  "AA")
      << QStringList{"QX740", "12345", "-", "-", "AA"};
  QTest::newRow("MAC fills its field")
      << Datagram(0, 0, "V1", mac20) << QStringList{"QX740", "V1", "-", "-", mac20};
  QTest::newRow("box's own name is not shown") << Datagram(0, 0, "V1", "AA", QByteArray(32, 'N'))
                                               << QStringList{"QX740", "V1", "-", "-", "AA"};
  QTest::newRow("markup stays text") << Datagram(0, 0, "<b>x</b>", "<i>AA</i>")
                                     << QStringList{"QX740", "<b>x</b>", "-", "-", "<i>AA</i>"};
  // The bytes are made in the system's local encoding, so the case holds where that encoding has
  // these letters. In UTF-8 the text takes 9 bytes: 3 for "Fw " and 2 for each umlaut.
  QTest::newRow("8-bit text is decoded")
      << Datagram(0, 0, QString::fromUtf8("Fw ÄÖÜ").toLocal8Bit(), "AA")
      << QStringList{"QX740", QString::fromUtf8("Fw ÄÖÜ"), "-", "-", "AA"};
}

void DeviceListTest::cellTexts() {
  QFETCH(QByteArray, datagram);
  QFETCH(QStringList, cells);
  AppDir dir;
  Tmain window;
  window.idpsrvr1UDPRead(datagram, QStringLiteral("10.1.2.3"));
  QCOMPARE(window.lv_device->topLevelItemCount(), 1);
  // The table leaves out the address column, so it is put in front here.
  QCOMPARE(RowTexts(window.lv_device, 0), QStringList{"10.1.2.3"} + cells);
}

// The two datagrams carry different names of their own, yet both rows must show the one from the
// config file. That file is written before the window is constructed.
void DeviceListTest::displayNameComesFromConfig() {
  AppDir dir;
  dir.WriteConfig("[SYSTEM]\r\nDISPLAY_NAME=Lobby printer\r\n");
  Tmain window;
  window.idpsrvr1UDPRead(Datagram(0, 0, "V1", "AA", "Other"), QStringLiteral("10.0.0.1"));
  window.idpsrvr1UDPRead(Datagram(0, 0, "V1", "AA", "Another"), QStringLiteral("10.0.0.2"));
  QCOMPARE(window.lv_device->topLevelItem(0)->text(1), QStringLiteral("Lobby printer"));
  QCOMPARE(window.lv_device->topLevelItem(1)->text(1), QStringLiteral("Lobby printer"));
}

void DeviceListTest::popupEnablesRestartOnlyWithSelection() {
  AppDir dir;
  Tmain window;
  // The list's page has to be in front and the window exposed, since the row rectangles and clicks
  // below need a laid-out, visible list.
  window.pgc1->setCurrentIndex(0);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.idpsrvr1UDPRead(Datagram(0, 0, "V1", "AA"), QStringLiteral("10.0.0.1"));
  window.idpsrvr1UDPRead(Datagram(0, 0, "V1", "AA"), QStringLiteral("10.0.0.2"));
  const QRect secondRow = window.lv_device->visualItemRect(window.lv_device->topLevelItem(1));
  // A point below the last row. With rows 20 pixels high the second one spans 20 to 39, and the
  // point lies at 39 + 60 = 99. The next check confirms that no row is there.
  const QPoint emptyPart(secondRow.center().x(), secondRow.bottom() + 3 * secondRow.height());
  QVERIFY(window.lv_device->itemAt(emptyPart) == nullptr);

  // No row selected: a right-click on the empty part.
  RightClick(window, emptyPart);
  QVERIFY(!window.Restart1->isEnabled());
  QVERIFY(!window.N1->isEnabled());
  QVERIFY(window.FRefresh1->isEnabled());
  // Hidden so that the next RightClick() waits for a new opening of the menu.
  window.pm1->hide();

  // A row chosen, then a right-click on it.
  QTest::mouseClick(window.lv_device->viewport(), Qt::LeftButton, {}, secondRow.center());
  // Makes sure the left click did select the row; the enabled entries below would otherwise prove
  // nothing.
  QCOMPARE(window.lv_device->selectedItems().size(), 1);
  RightClick(window, secondRow.center());
  QVERIFY(window.Restart1->isEnabled());
  QVERIFY(window.N1->isEnabled());
  QVERIFY(window.FRefresh1->isEnabled());
  window.pm1->hide();

  // With that row still selected, a right-click on the empty part clears
  // the selection, so the menu offers no Restart.
  RightClick(window, emptyPart);
  QVERIFY(window.lv_device->selectedItems().isEmpty());
  QVERIFY(!window.Restart1->isEnabled());
  QVERIFY(!window.N1->isEnabled());
  QVERIFY(window.FRefresh1->isEnabled());
  window.pm1->hide();
}

void DeviceListTest::refreshEmptiesTheListUntilTheNextDatagram() {
  AppDir dir;
  Tmain window;
  window.idpsrvr1UDPRead(Datagram(0, 0, "V1", "AA"), QStringLiteral("10.0.0.1"));
  window.idpsrvr1UDPRead(Datagram(0, 0, "V1", "BB"), QStringLiteral("10.0.0.2"));
  // Leaves one line in the log, to show further down that a refresh clears the rows but not the
  // log.
  window.idpsrvr1UDPRead(QByteArray(5, 'x'), QStringLiteral("10.0.0.1"));

  window.FRefresh1->trigger();
  QCOMPARE(window.lv_device->topLevelItemCount(), 0);
  QCOMPARE(LogLines(window),
           QStringList{"ignored a 5-byte datagram from 10.0.0.1: an announcement has 92 bytes"});

  // Boxes come back in the order of their next datagram, with new values.
  window.idpsrvr1UDPRead(Datagram(1, 0, "V2", "BB"), QStringLiteral("10.0.0.2"));
  window.idpsrvr1UDPRead(Datagram(0, 1, "V3", "AA"), QStringLiteral("10.0.0.1"));
  window.idpsrvr1UDPRead(Datagram(0, 1, "V4", "AA"), QStringLiteral("10.0.0.1"));
  QCOMPARE(RowCaptions(window.lv_device), QStringList({"10.0.0.2", "10.0.0.1"}));
  QCOMPARE(RowTexts(window.lv_device, 1), QStringList({"10.0.0.1", "QX740", "V4", "-", "O", "AA"}));
}

// A boxResult of 0 means the box takes the command, anything else that it refuses. In the rows
// without a reply the box still takes it and only the answer is missing.
void DeviceListTest::restartGoesToTheBoxOnUsb_data() {
  QTest::addColumn<bool>("fromMenu");
  QTest::addColumn<bool>("boxAnswers");
  QTest::addColumn<int>("boxResult");
  QTest::newRow("menu, box restarts") << true << true << 0;
  QTest::newRow("menu, box refuses") << true << true << 9;
  QTest::newRow("menu, no reply") << true << false << 0;
  QTest::newRow("button, box restarts") << false << true << 0;
  QTest::newRow("button, no reply") << false << false << 0;
}

void DeviceListTest::restartGoesToTheBoxOnUsb() {
  QFETCH(bool, fromMenu);
  QFETCH(bool, boxAnswers);
  QFETCH(int, boxResult);
  AppDir dir;
  qx740::RecordingPresenter messages;
  ModelBox box(Answering(CMD_RESTART, boxAnswers, boxResult));
  Tmain window;
  window.idpsrvr1UDPRead(Datagram(0, 0, "V1", "AA"), QStringLiteral("10.0.0.9"));
  // A current row is needed for the menu cases, since Restart is disabled without a selection and
  // trigger() does nothing on a disabled action.
  window.lv_device->setCurrentItem(window.lv_device->topLevelItem(0));

  if (fromMenu) {
    // trigger() does not open the menu, so the popup handler is called by hand first.
    window.pm1Popup();
    window.Restart1->trigger();
  } else {
    QTest::mouseClick(window.btn_restart, Qt::LeftButton);
  }

  const auto requests = box.Requests();
  // Exactly one request, also when no reply comes: the command is not sent again.
  QCOMPARE(requests.size(), size_t{1});
  QCOMPARE(requests[0].cmd, uint16_t{CMD_RESTART});
  QVERIFY(requests[0].payload.empty());
  // A box that takes the command restarts (and leaves the link), even when
  // its reply is lost.
  QCOMPARE(box.Box().Away(), boxResult == 0);
  // Neither a refusal nor a missing reply opens a message box. On failure the texts that did
  // appear are printed.
  QVERIFY2(messages.messages.isEmpty(), qPrintable(messages.Texts().join(u'|')));
  // The row stays, even when the box has left to restart.
  QCOMPARE(window.lv_device->topLevelItemCount(), 1);
}

// A successful query shows the box's text in the plain box; a refusal and a missing reply both
// give the same fixed warning, without the result code in its text.
void DeviceListTest::boxTexts_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("cmd");
  QTest::addColumn<bool>("boxAnswers");
  QTest::addColumn<int>("boxResult");
  QTest::addColumn<QByteArray>("payload");
  QTest::addColumn<bool>("plain");  // the plain box, else a warning
  QTest::addColumn<QString>("text");

  const QByteArray printer = "MFG:ACME;MDL:Inkmaster 740;CLS:PRINTER;";
  QTest::newRow("version") << "btn6" << int{CMD_GET_SYSINFO} << true << 0
                           << QByteArray("QX740 V2.3.1") << true << "QX740 V2.3.1";
  QTest::newRow("version with markup") << "btn6" << int{CMD_GET_SYSINFO} << true << 0
                                       << QByteArray("<b>x</b>") << true << "<b>x</b>";
  QTest::newRow("version in 8-bit text")
      << "btn6" << int{CMD_GET_SYSINFO} << true << 0 << QString::fromUtf8("版本 1").toLocal8Bit()
      << true << QString::fromUtf8("版本 1");
  // Shown as the platform's message box shows it: up to the first zero byte.
  QTest::newRow("version padded with zeros and junk")
      << "btn6" << int{CMD_GET_SYSINFO} << true << 0 << QByteArray("QX740 V2\0\0junk", 14) << true
      << "QX740 V2";
  // The text is cut at offset 8, the first zero. The length 15 is 8 characters, the zero, 5 more
  // characters and the literal's own closing zero.
  QTest::newRow("printer text with a zero inside")
      << "btn_next1" << int{CMD_GET_USBINFO} << true << 0 << QByteArray("MDL:740;\0CLS:X", 15)
      << true << "MDL:740;";
  QTest::newRow("version refused") << "btn6" << int{CMD_GET_SYSINFO} << true << 7 << QByteArray()
                                   << false << "get device info fail";
  QTest::newRow("version, no reply") << "btn6" << int{CMD_GET_SYSINFO} << false << 0 << QByteArray()
                                     << false << "get device info fail";
  QTest::newRow("printer") << "btn_next1" << int{CMD_GET_USBINFO} << true << 0 << printer << true
                           << QString::fromLatin1(printer);
  QTest::newRow("printer with markup")
      << "btn_next1" << int{CMD_GET_USBINFO} << true << 0 << QByteArray("<a href=x>y</a>") << true
      << "<a href=x>y</a>";
  QTest::newRow("no printer attached") << "btn_next1" << int{CMD_GET_USBINFO} << true << 2
                                       << QByteArray() << false << "get device usb info fail";
  QTest::newRow("printer, no reply") << "btn_next1" << int{CMD_GET_USBINFO} << false << 0
                                     << QByteArray() << false << "get device usb info fail";
}

void DeviceListTest::boxTexts() {
  QFETCH(QString, button);
  QFETCH(int, cmd);
  QFETCH(bool, boxAnswers);
  QFETCH(int, boxResult);
  QFETCH(QByteArray, payload);
  QFETCH(bool, plain);
  QFETCH(QString, text);
  AppDir dir;
  qx740::RecordingPresenter messages;
  // The box's version or printer text is the payload.
  qx740::BoxConfig texts;
  // Both texts get the payload because each table row asks for only one of them, chosen by its
  // command. toStdString() keeps zero bytes inside it.
  texts.versionText = payload.toStdString();
  texts.printer = payload.toStdString();
  ModelBox box(Answering(static_cast<uint16_t>(cmd), boxAnswers, boxResult, texts));
  Tmain window;

  // The button is found by its object name, so the names in the table must match those set in the
  // window.
  QTest::mouseClick(window.findChild<QPushButton*>(button), Qt::LeftButton);

  const auto requests = box.Requests();
  QCOMPARE(requests.size(), size_t{1});
  QCOMPARE(int{requests[0].cmd}, cmd);
  // Exactly one message is expected. As QCOMPARE leaves the test on a mismatch, first() below is
  // never called on an empty list.
  QCOMPARE(messages.Texts(), QStringList{text});
  const qx740::MessageRequest& shown = messages.messages.first();
  if (plain) {
    QCOMPARE(shown.source, qx740::MessageRequest::Source::kPlain);
  } else {
    QCOMPARE(shown.source, qx740::MessageRequest::Source::kMsgdlg);
    QCOMPARE(shown.kind, 3);
    QCOMPARE(shown.title, qx740::ApplicationTitle());
  }
}

// The same rows and log lines as in the tests above, but sent through real sockets to the window's
// listener.
void DeviceListTest::datagramsArriveOverTheNetwork() {
  AppDir dir;
  Tmain window;
  QVERIFY(window.idpsrvr1->IsListening());
  // Port 0 was asked for, so the number the system chose has to be read back before anything can
  // be sent.
  const quint16 port = window.idpsrvr1->Port();
  QVERIFY(port != 0);

  // Two loopback addresses stand for two boxes on one machine, since rows are told apart by the
  // sender's address.
  QUdpSocket first;
  QVERIFY(first.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
  QUdpSocket second;
  QVERIFY(second.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
  // A burst: each row shows the last datagram of its sender.
  for (int i = 1; i <= 20; ++i) {
    const QByteArray version = "V" + QByteArray::number(i);
    // The return value shows that all 92 bytes were sent as one datagram.
    QCOMPARE(first.writeDatagram(Datagram(0, 1, version, "AA"), QHostAddress::LocalHost, port),
             qint64{92});
    QCOMPARE(second.writeDatagram(Datagram(1, 0, version, "BB"), QHostAddress::LocalHost, port),
             qint64{92});
  }
  // Wrong lengths, one beyond the 8192 bytes a box could ever need: logged
  // with their true lengths.
  QCOMPARE(first.writeDatagram(QByteArray(12, 'x'), QHostAddress::LocalHost, port), qint64{12});
  QCOMPARE(first.writeDatagram(QByteArray(9000, 'x'), QHostAddress::LocalHost, port), qint64{9000});

  // The macro runs the event loop while it waits, which lets the listener read. The whole log is
  // compared, so the 40 good datagrams must not have added a line.
  QTRY_COMPARE(
      LogLines(window),
      QStringList({"ignored a 12-byte datagram from 127.0.0.1: an announcement has 92 bytes",
                   "ignored a 9000-byte datagram from 127.0.0.1: an announcement has 92 bytes"}));
  QTRY_COMPARE(window.lv_device->topLevelItemCount(), 2);
  // The second sender's V20 is the last good datagram sent. Once it is shown, the first sender's
  // V20 has been handled too, so the rows can be compared without further waiting.
  QTRY_COMPARE(window.lv_device->topLevelItem(1)->text(2), QStringLiteral("V20"));
  QCOMPARE(RowTexts(window.lv_device, 0),
           QStringList({"127.0.0.1", "QX740", "V20", "-", "O", "AA"}));
  QCOMPARE(RowTexts(window.lv_device, 1),
           QStringList({"127.0.0.2", "QX740", "V20", "O", "-", "BB"}));

  // Placed after the IPv4 checks so that they run on every system; only the rest is skipped.
  if (!qx740::test::SystemHasIPv6()) QSKIP("no IPv6 on this system");
  QUdpSocket third;
  QVERIFY(third.bind(QHostAddress::LocalHostIPv6, 0));
  // Same port number as before, now over IPv6: one window has to hear both families. The sender
  // gets a third row under its address ::1.
  QCOMPARE(third.writeDatagram(Datagram(0, 0, "V6", "CC"), QHostAddress::LocalHostIPv6, port),
           qint64{92});
  QTRY_COMPARE(window.lv_device->topLevelItemCount(), 3);
  QCOMPARE(RowTexts(window.lv_device, 2), QStringList({"::1", "QX740", "V6", "-", "-", "CC"}));
}

QTEST_MAIN(DeviceListTest)
#include "device_list_test.moc"
