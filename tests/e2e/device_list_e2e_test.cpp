// The "Device List" and wired settings of the main window against qx740-sim:
// the simulator's announcements become rows, the box on USB answers Version
// and the printer query, Apply changes the box's wired settings, and a
// restarted box leaves the USB link and comes back.

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "discovery/announcement_listener.h"
#include "e2e/sim_process.h"
#include "e2e/window_sim_fixture.h"
#include "gui/gui_test_support.h"
#include "protocol/link.h"
#include "tests/common/recording_presenter.h"
#include "tests/common/widgets.h"
#include "ui/main/f_main.h"
#include "ui/main/status_panels.h"
#include "ui/support/messages.h"

using qx740::e2e::SimProcess;
using qx740::e2e::WindowSimRig;
using qx740::test::AppDir;

namespace {

// Generous: bounds a test that went wrong, never measures anything.
constexpr int kWaitMs = 30'000;

// The window with a simulator that announces its boxes to the window's port.
class Rig : public WindowSimRig {
 public:
  // Tests on this rig get announcements unless they pass "--no-announce" themselves.
  explicit Rig(QStringList simArgs) : WindowSimRig(std::move(simArgs), /*announce=*/true) {}
};

using qx740::test::RowTexts;

// The order address, mask, gateway, DNS matches the "texts" column of the Apply test, so the two
// lists compare directly.
QStringList EditTexts(const Tmain& window) {
  return {window.edt_ip->text(), window.edt_mask->text(), window.edt_gw->text(),
          window.edt_dns->text()};
}

// A missing or non-text value gives an empty string instead of the exception that get() would
// throw, so a polling check can simply try again.
QString StateText(const nlohmann::json& value) {
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// The -1 for a missing counter cannot be mistaken for a real count, not even for 0.
int Restarts(const SimProcess& sim) {
  const nlohmann::json restarts = sim.Box()["restarts"];
  return restarts.is_number() ? restarts.get<int>() : -1;
}

}  // namespace

// Qt Test runs the private slots as test functions in the order declared. A slot ending in _data
// is no test itself: it supplies the rows for the function of the same name.
class DeviceListE2eTest : public QObject {
  Q_OBJECT

 private slots:
  void announcementsBecomeRows();
  void boxTextsComeOverUsb_data();
  void boxTextsComeOverUsb();
  void applyChangesTheBoxsWiredSettings_data();
  void applyChangesTheBoxsWiredSettings();
  void restartedBoxLeavesAndReturns();
  void restartedFirstBoxLeavesTheSecondUntouched();
};

void DeviceListE2eTest::announcementsBecomeRows() {
  AppDir dir;
  dir.UseEnglish();
  // The tags in the version text have to appear literally in the list, which shows that it is not
  // rendered as rich text.
  Rig rig({"--boxes", "2", "--bluetooth", "--version-text", "QX740 V9.8.7 <b>sim</b>", "--mac-base",
           "0A:1B:2C:3D:4E:5F", "--datagram-garbage", "2"});
  QVERIFY2(rig.Ready(), qPrintable(rig.Problem()));
  QTreeWidget* list = rig.window().lv_device;

  QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 2, kWaitMs);
  // Box N announces from 127.0.0.(N+1), in the order the boxes first spoke.
  QStringList rows{list->topLevelItem(0)->text(0), list->topLevelItem(1)->text(0)};
  // Either box may speak first, so the addresses are sorted before they are compared.
  rows.sort();
  QCOMPARE(rows, QStringList({"127.0.0.2", "127.0.0.3"}));
  for (int row = 0; row < 2; ++row) {
    const int box = list->topLevelItem(row)->text(0) == QLatin1String("127.0.0.2") ? 1 : 2;
    const QString mac = StateText(rig.sim().Box(box)["mac"]);
    QVERIFY(!mac.isEmpty());
    // The fourth column reads "O" because the simulator runs with --bluetooth.
    QCOMPARE(RowTexts(list, row), QStringList({list->topLevelItem(row)->text(0), "QX740",
                                               "QX740 V9.8.7 <b>sim</b>", "O", "O", mac}));
  }

  // The datagrams of the wrong length went to the log pane only.
  QTRY_VERIFY_WITH_TIMEOUT(rig.window().mmo1->toPlainText().split(u'\n').size() >= 2, kWaitMs);
  // The pane may hold nothing but complaints about wrong lengths. An announcement of the right
  // size, 92 bytes, must not be among them, which the last condition checks.
  for (const QString& line : rig.window().mmo1->toPlainText().split(u'\n')) {
    QVERIFY2(line.startsWith(QLatin1String("ignored a ")) &&
                 line.endsWith(QLatin1String(": an announcement has 92 bytes")) &&
                 !line.startsWith(QLatin1String("ignored a 92-byte")),
             qPrintable(line));
  }
  // Counted again now that the stray datagrams have been handled: they added no row.
  QCOMPARE(list->topLevelItemCount(), 2);
}

// The "messages" column lists what the operator sees, first for the Version button and then for
// the printer button.
void DeviceListE2eTest::boxTextsComeOverUsb_data() {
  QTest::addColumn<QStringList>("simArgs");
  QTest::addColumn<QStringList>("messages");

  const QString version = QStringLiteral("QX740 V2.4.0 <i>e2e</i> build 20270101");
  const QString printer = QStringLiteral("MFG:ACME;MDL:<b>Inkmaster</b> 740;CLS:PRINTER;");
  QTest::newRow("box with a printer")
      << QStringList{"--version-text", version, "--printer", printer}
      << QStringList{version, printer};
  // Replies padded with zero bytes show up to the first of them.
  QTest::newRow("replies padded with zero bytes")
      << QStringList{"--version-text", version,      "--printer", printer,
                     "--fault",        "1:size:300", "--fault",   "2:size:400"}
      << QStringList{version, printer};
  QTest::newRow("box without a printer") << QStringList{"--version-text", version, "--no-printer"}
                                         << QStringList{version, "get device usb info fail"};
  // The box's code 6 appears in neither text: both queries report a refusal with fixed wording.
  QTest::newRow("box refuses both")
      << QStringList{"--fault", "1:refuse:6", "--fault", "2:refuse:6"}
      << QStringList{"get device info fail", "get device usb info fail"};
}

void DeviceListE2eTest::boxTextsComeOverUsb() {
  QFETCH(QStringList, simArgs);
  QFETCH(QStringList, messages);
  AppDir dir;
  // The failure texts in the rows are English, so the language is set before the window is
  // created. Declared before the rig, the directory also outlives the window.
  dir.UseEnglish();
  Rig rig(simArgs);
  QVERIFY2(rig.Ready(), qPrintable(rig.Problem()));
  // The search has to find the box on USB first; otherwise both buttons would report failures.
  QVERIFY(rig.Tick());
  qx740::RecordingPresenter presenter;

  QTest::mouseClick(rig.window().btn6, Qt::LeftButton);
  QTest::mouseClick(rig.window().btn_next1, Qt::LeftButton);

  // Both commands finish within their clicks, so the messages can be compared without waiting.
  QCOMPARE(presenter.Texts(), messages);
  for (const qx740::MessageRequest& shown : presenter.messages) {
    // The ending, with its leading space, separates the tool's own failure texts from texts sent
    // by the box. The two kinds must reach the operator by different routes.
    const bool failure = shown.text.endsWith(QLatin1String(" fail"));
    QCOMPARE(shown.source, failure ? qx740::MessageRequest::Source::kMsgdlg
                                   : qx740::MessageRequest::Source::kPlain);
  }
}

void DeviceListE2eTest::applyChangesTheBoxsWiredSettings_data() {
  QTest::addColumn<bool>("dhcp");
  QTest::addColumn<QStringList>("texts");
  QTest::newRow("fixed address") << false
                                 << QStringList{"10.20.30.40", "255.255.0.0", "10.20.0.1",
                                                "10.20.0.53"};
  // Typing an empty text changes nothing, so this row sends the edits in their initial, empty
  // state.
  QTest::newRow("DHCP, edits empty") << true << QStringList{"", "", "", ""};
}

void DeviceListE2eTest::applyChangesTheBoxsWiredSettings() {
  QFETCH(bool, dhcp);
  QFETCH(QStringList, texts);
  AppDir dir;
  dir.UseEnglish();
  Rig rig({"--no-announce"});
  QVERIFY2(rig.Ready(), qPrintable(rig.Problem()));
  QVERIFY(rig.Tick());
  qx740::RecordingPresenter presenter;
  Tmain& window = rig.window();
  window.chk_dhcp->setChecked(dhcp);
  QLineEdit* edits[] = {window.edt_ip, window.edt_mask, window.edt_gw, window.edt_dns};
  for (int i = 0; i < 4; ++i)
    QTest::keyClicks(edits[i], texts.at(i));

  QTest::mouseClick(window.btn1, Qt::LeftButton);

  QCOMPARE(presenter.Texts(), QStringList{window.Message(QStringLiteral("M1"))});
  // The simulator writes its state file once it has answered.
  const auto sent = [&] {
    const nlohmann::json eth0 = rig.sim().Box()["eth0"];
    // A missing DHCP value becomes "-1", which matches neither expected value. Without that, the
    // DHCP row could not tell missing address texts from the empty ones it expects.
    return QStringList({QString::number(eth0["dhcp"].is_number() ? eth0["dhcp"].get<int>() : -1),
                        StateText(eth0["ip"]), StateText(eth0["mask"]), StateText(eth0["gw"]),
                        StateText(eth0["dns"])});
  };
  // The expected list puts DHCP in front of the four texts, the same order sent() builds: the
  // second row waits for "1" and four empty strings.
  QTRY_COMPARE_WITH_TIMEOUT(sent(), QStringList{dhcp ? "1" : "0"} + texts, kWaitMs);
  QCOMPARE(EditTexts(window), texts);
}

void DeviceListE2eTest::restartedBoxLeavesAndReturns() {
  AppDir dir;
  dir.UseEnglish();
  // Two seconds away leave the polling below enough time to notice that the box is gone.
  Rig rig({"--restart-seconds", "2"});
  QVERIFY2(rig.Ready(), qPrintable(rig.Problem()));
  QVERIFY(rig.Tick());
  QTRY_COMPARE_WITH_TIMEOUT(rig.window().lv_device->topLevelItemCount(), 1, kWaitMs);
  qx740::RecordingPresenter presenter;

  // From the popup menu, with the box's row selected.
  rig.window().lv_device->setCurrentItem(rig.window().lv_device->topLevelItem(0));
  // The popup handler is called directly, so the test needs no real menu on the screen.
  rig.window().pm1Popup();
  QVERIFY(rig.window().Restart1->isEnabled());
  rig.window().Restart1->trigger();

  // Both waits are needed, in this order. With the second alone, a search that still found the box
  // before it left would pass for its return.
  QTRY_VERIFY_WITH_TIMEOUT(!rig.Tick(), kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(rig.Tick(), kWaitMs);
  QCOMPARE(Restarts(rig.sim()), 1);
  QVERIFY2(presenter.messages.isEmpty(), qPrintable(presenter.Texts().join(u'|')));
  // The row stayed all along; the box announces again.
  QCOMPARE(rig.window().lv_device->topLevelItemCount(), 1);

  // The button does the same.
  QTest::mouseClick(rig.window().btn_restart, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!rig.Tick(), kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(rig.Tick(), kWaitMs);
  // The counter carries on from the first restart, so 2 means that the button caused exactly one
  // more.
  QCOMPARE(Restarts(rig.sim()), 2);
  QVERIFY(presenter.messages.isEmpty());
}

// Two boxes on USB: while the first restarts, the search finds the second.
// The next Apply names both boxes and sends nothing until the operator
// agrees; then the second box, and only it, takes the settings.
void DeviceListE2eTest::restartedFirstBoxLeavesTheSecondUntouched() {
  AppDir dir;
  dir.UseEnglish();
  // The long restart keeps the first box away while the test works with the second.
  Rig rig({"--boxes", "2", "--restart-seconds", "30", "--no-announce"});
  QVERIFY2(rig.Ready(), qPrintable(rig.Problem()));
  QVERIFY(rig.Tick());
  Tmain& window = rig.window();
  QCOMPARE(window.stat1->PanelText(1), QStringLiteral("SIM0001"));
  QVERIFY(window.stat1->PanelToolTip(1).endsWith(QLatin1String("#SIM0001")));
  qx740::RecordingPresenter presenter;

  QTest::mouseClick(window.btn_restart, Qt::LeftButton);
  // The comma expression runs a search before each look at the panel. Its own parentheses keep the
  // macro from taking the comma as an argument separator.
  QTRY_COMPARE_WITH_TIMEOUT((rig.Tick(), window.stat1->PanelText(1)), QStringLiteral("SIM0002"),
                            kWaitMs);
  QVERIFY2(window.mmo1->toPlainText().contains("now SIM0002"),
           qPrintable(window.mmo1->toPlainText()));

  QLineEdit* edits[] = {window.edt_ip, window.edt_mask, window.edt_gw, window.edt_dns};
  const QStringList texts{"10.9.8.7", "255.0.0.0", "10.0.0.1", "10.0.0.1"};
  for (int i = 0; i < 4; ++i)
    edits[i]->setText(texts.at(i));
  // The presenter answers the question with Cancel. Exactly one message may follow: a second one,
  // such as the success text, would mean that Apply had carried on.
  presenter.answer = IDCANCEL;
  QTest::mouseClick(window.btn1, Qt::LeftButton);
  QCOMPARE(presenter.messages.size(), 1);
  QCOMPARE(presenter.messages.first().kind, 2);
  QVERIFY(presenter.messages.first().text.contains("SIM0001"));
  QVERIFY(presenter.messages.first().text.contains("SIM0002"));

  presenter.answer = IDOK;
  QTest::mouseClick(window.btn1, Qt::LeftButton);
  // The list still holds the messages from the cancelled attempt and the new question, so just the
  // last one is compared.
  QCOMPARE(presenter.Texts().last(), window.Message(QStringLiteral("M1")));
  const auto ip = [&](int box) { return StateText(rig.sim().Box(box)["eth0"]["ip"]); };
  // Box 2 is waited for first. Looking at box 1 before the settings had landed anywhere would
  // prove nothing.
  QTRY_COMPARE_WITH_TIMEOUT(ip(2), texts.first(), kWaitMs);
  QVERIFY(ip(1) != texts.first());
}

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(DeviceListE2eTest)
#include "device_list_e2e_test.moc"
