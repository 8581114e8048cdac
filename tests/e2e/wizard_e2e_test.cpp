// The WiFi wizard's window against qx740-sim, through the program's own USB
// link: scanning, choosing, joining and the address settings arrive in the
// box; refusals are reported and keep the page.

#include <fcntl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/output_capture.h"
#include "e2e/sim_link.h"
#include "e2e/sim_process.h"
#include "tests/common/recording_presenter.h"
#include "tests/common/widgets.h"
#include "ui/support/messages.h"
#include "ui/wizard/f_wifi_wizard.h"

using qx740::e2e::OutputCapture;
using qx740::e2e::SimLink;
using qx740::e2e::SimProcess;

namespace {

// A neighbourhood of our own, so that the test knows every line.
const char kApList[] =
    "BSSID\tCH\tSIGNAL\tENC\tSSID\n"
    "a4:2b:b0:5c:10:01\t6\t-41\tWPA2-PSK\tOffice\n"
    "a4:2b:b0:5c:10:02\t11\t-63\tWPA2-PSK\tOffice\n"
    "3c:84:6a:21:7e:90\t1\t-55\tOPEN\tGuest\n"
    "f0:9f:c2:0d:44:b7\t36\t-70\tWPA-PSK\t\xE6\x89\x93\xE5\x8D\xB0-B\xC3\xBCro\n";

// Reads the file in binary mode, so its bytes come back unchanged. A file that cannot be opened
// gives an empty string, which makes the search for the password in the state file fail.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using qx740::test::Press;

// Presses the scan button and then closes the combo box's list in case the scan opened it, so the
// next steps work on the page itself.
void Scan(Twifi_wizard& wizard) {
  Press(wizard.btn10);
  wizard.cbb_wifi_ap_list->hidePopup();
}

// The address page's four edits: IP, mask, gateway, DNS.
void FillAddresses(Twifi_wizard& wizard, const QStringList& texts) {
  // The texts are indexed without a length check here, so a caller must pass at least four, in
  // this order.
  wizard.edt_ip->setText(texts[0]);
  wizard.edt_mask->setText(texts[1]);
  wizard.edt_gw->setText(texts[2]);
  wizard.edt_dns->setText(texts[3]);
}

}  // namespace

// Qt Test runs the private slots in order, initTestCase once before the rest. Each test starts its
// own simulator, link and wizard, so settings stored by one test do not reach the next; only the
// list file is shared.
class WizardE2eTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void joinsTheChosenNetwork();
  // Qt Test calls this slot first, by its _data suffix, and then runs the test of the same name
  // once per row.
  void refusalsAreReportedAndKeepThePage_data();
  void refusalsAreReportedAndKeepThePage();
  void applyThenRestartThenFinish();

 private:
  std::string apListFile_;
};

void WizardE2eTest::initTestCase() {
  apListFile_ = std::string(QX740_E2E_WORK_DIR) + "/wizard-ap-list.txt";
  std::filesystem::create_directories(QX740_E2E_WORK_DIR);
  // The temporary stream is closed at the end of the statement, so the whole list is on disk
  // before a simulator is given its path.
  std::ofstream(apListFile_, std::ios::binary) << kApList;
  // A stream that fails to open reports nothing by itself. Failing here keeps Qt Test from running
  // the other tests without a list.
  QVERIFY(std::filesystem::exists(apListFile_));
}

void WizardE2eTest::joinsTheChosenNetwork() {
  // Locals are destroyed in reverse order: the wizard goes first and the simulator last, after the
  // link that was built on it.
  SimProcess sim({"--no-announce", "--ap-list", apListFile_});
  QVERIFY2(sim.Ready(), sim.Error().c_str());
  SimLink link(sim);
  QVERIFY(link.FoundBox());
  qx740::RecordingPresenter messages;
  const std::string password = "Wizard-e2e-7Rq!";

  OutputCapture output;
  // Without a working capture the later search for the password would have nothing to look through
  // and would pass for no reason.
  QVERIFY(output.Active());
  Twifi_wizard wizard;
  wizard.show();
  QVERIFY(QTest::qWaitForWindowExposed(&wizard));

  // Scan: every network of the box, in order, none chosen.
  Scan(wizard);
  QStringList entries;
  for (int i = 0; i < wizard.cbb_wifi_ap_list->count(); ++i)
    entries << wizard.cbb_wifi_ap_list->itemText(i);
  QCOMPARE(entries,
           (QStringList{"Office", "Office", "Guest", QString::fromUtf8("\u6253\u5370-B\u00fcro")}));
  QCOMPARE(wizard.cbb_wifi_ap_list->currentIndex(), -1);

  // Choose: the second "Office" fills the password page with its own line.
  wizard.cbb_wifi_ap_list->setCurrentIndex(1);
  Press(wizard.btn4);
  QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts3);
  QCOMPARE(wizard.edt_ssid->text(), QStringLiteral("Office"));
  // Both "Office" lines share name and encryption, so only the address and the signal show that
  // index 1 was taken and not the first match by name.
  QCOMPARE(wizard.edt_mac->text(), QStringLiteral("a4:2b:b0:5c:10:02"));
  QCOMPARE(wizard.edt_encry->text(), QStringLiteral("WPA2-PSK"));
  QCOMPARE(wizard.edt_signal->text(), QStringLiteral("-63"));

  // Join: back to the scan page for the non-ASCII network, then its password.
  Press(wizard.btn7);
  wizard.cbb_wifi_ap_list->setCurrentIndex(3);
  Press(wizard.btn4);
  QTest::keyClicks(wizard.edt_password, QString::fromStdString(password));
  Press(wizard.btn6);
  QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts4);
  QVERIFY(SimProcess::WaitFor(
      [&] { return sim.Box()["wifi_network"]["ssid"] == "\xE6\x89\x93\xE5\x8D\xB0-B\xC3\xBCro"; }));
  QCOMPARE(sim.Box()["wifi_network"]["password"].get<std::string>(), password);
  // The list line for this network says WPA-PSK, yet the box is expected to hold an empty
  // encryption text after the join.
  QCOMPARE(sim.Box()["wifi_network"]["encryption"].get<std::string>(), std::string());

  // Address settings: a fixed address first, then DHCP with Finish.
  FillAddresses(wizard, {"192.168.8.40", "255.255.255.0", "192.168.8.1", "192.168.8.1"});
  Press(wizard.btn1);
  QVERIFY(SimProcess::WaitFor([&] { return sim.Box()["wifi_ip"]["ip"] == "192.168.8.40"; }));
  // One copy of the record serves the four checks, so they compare fields of the same state.
  const auto fixed = sim.Box()["wifi_ip"];
  QCOMPARE(fixed["dhcp"].get<int>(), 0);
  QCOMPARE(fixed["mask"].get<std::string>(), std::string("255.255.255.0"));
  QCOMPARE(fixed["gw"].get<std::string>(), std::string("192.168.8.1"));
  QCOMPARE(fixed["dns"].get<std::string>(), std::string("192.168.8.1"));

  Press(wizard.chk_dhcp);
  wizard.edt_ip->clear();
  Press(wizard.btn8);
  QVERIFY(!wizard.isVisible());
  QVERIFY(SimProcess::WaitFor([&] { return sim.Box()["wifi_ip"]["dhcp"] == 1; }));
  QCOMPARE(sim.Box()["wifi_ip"]["ip"].get<std::string>(), std::string());
  QCOMPARE(sim.Box()["wifi_ip"]["gw"].get<std::string>(), std::string("192.168.8.1"));

  const QString success = QStringLiteral(
      "The configuration is successful, please press the button below to restart the WIFI "
      "module");
  // One message comes from applying the fixed address with btn1, the other from btn8, which
  // applies the changed settings and closes the window.
  QCOMPARE(messages.Texts(), (QStringList{success, success}));
  QCOMPARE(messages.messages[0].kind, 1);

  // The password is in the box's state and nowhere else.
  const std::string written = output.Stop();
  // The password must be found here first: this shows that the search text is right, so not
  // finding it in the outputs below means something.
  QVERIFY(ReadAll(sim.StateFile()).find(password) != std::string::npos);
  QVERIFY2(written.find(password) == std::string::npos, "not on this program's output");
  QVERIFY2(sim.ErrorOutput().find(password) == std::string::npos, "not on the simulator's");
  for (const std::string& line : sim.Banner())
    QVERIFY(line.find(password) == std::string::npos);
  for (const QString& text : messages.Texts())
    QVERIFY(!text.contains(QString::fromStdString(password)));
}

void WizardE2eTest::refusalsAreReportedAndKeepThePage_data() {
  QTest::addColumn<QString>("fault");
  QTest::addColumn<int>("page");  // where the refused command is sent from
  // A fault reads command, kind, argument: "41:refuse:5" makes the simulator answer command 41
  // with result 5. The page number is also the tab index where the wizard must stay.
  QTest::newRow("scan refused") << "41:refuse:5" << 0;
  QTest::newRow("name and password refused") << "42:refuse:5" << 1;
  QTest::newRow("address settings refused") << "43:refuse:5" << 2;
}

void WizardE2eTest::refusalsAreReportedAndKeepThePage() {
  QFETCH(QString, fault);
  QFETCH(int, page);
  SimProcess sim({"--no-announce", "--ap-list", apListFile_, "--fault", fault.toStdString()});
  QVERIFY2(sim.Ready(), sim.Error().c_str());
  SimLink link(sim);
  QVERIFY(link.FoundBox());
  qx740::RecordingPresenter messages;
  Twifi_wizard wizard;
  wizard.show();
  QVERIFY(QTest::qWaitForWindowExposed(&wizard));

  Scan(wizard);
  // Only one command is faulty, so the pages before it must work. Row 2 passes through scan and
  // join without a message and is refused at btn1.
  if (page >= 1) {
    wizard.cbb_wifi_ap_list->setCurrentIndex(2);
    Press(wizard.btn4);
    wizard.edt_password->setText(QStringLiteral("pw"));
    Press(wizard.btn6);
  }
  if (page >= 2) {
    FillAddresses(wizard, {"10.1.1.9", "255.0.0.0", "10.1.1.1", "10.1.1.1"});
    Press(wizard.btn1);
  }

  // Exactly one message is expected, and its code is -1, not the 5 that the fault puts into the
  // reply.
  QCOMPARE(messages.Texts(), QStringList{"Failed to check the wifi module,code:-1"});
  QCOMPARE(messages.messages[0].kind, 0);
  QCOMPARE(wizard.pgc1->currentIndex(), page);
  if (page == 0) {
    // After a refused scan the combo box holds only its prompt, so a count of 1 does not mean that
    // one network was found.
    QCOMPARE(wizard.cbb_wifi_ap_list->count(), 1);
    QCOMPARE(wizard.cbb_wifi_ap_list->currentText(),
             QStringLiteral("Please Click scan button...."));
    QVERIFY(wizard.wifilist.isEmpty());
  }
  // The refused command changed nothing in the box.
  QVERIFY(SimProcess::WaitFor(
      [&] { return sim.Box()["requests"].contains(fault.left(2).toStdString()); }));
  // The wait above looks for the code cut from the fault, "42" from "42:refuse:5". Once the box
  // has counted that request, an empty name shows a refusal and not a command still on its way.
  if (page == 1) QCOMPARE(sim.Box()["wifi_network"]["ssid"].get<std::string>(), std::string());
  if (page == 2) QCOMPARE(sim.Box()["wifi_ip"]["ip"].get<std::string>(), std::string());
}

// After a successful apply the restart button restarts the box, and the
// finish button only closes: the box gets the settings once.
void WizardE2eTest::applyThenRestartThenFinish() {
  SimProcess sim({"--no-announce", "--ap-list", apListFile_, "--restart-seconds", "1"});
  QVERIFY2(sim.Ready(), sim.Error().c_str());
  SimLink link(sim);
  QVERIFY(link.FoundBox());
  qx740::RecordingPresenter messages;
  Twifi_wizard wizard;
  wizard.show();
  QVERIFY(QTest::qWaitForWindowExposed(&wizard));
  // Goes straight to the address page; applying settings needs no scan or join before it.
  wizard.pgc1->setCurrentWidget(wizard.ts4);
  QVERIFY(!wizard.btn11->isEnabled());

  Press(wizard.chk_dhcp);
  Press(wizard.btn1);
  QVERIFY(wizard.btn11->isEnabled());
  Press(wizard.btn11);
  QVERIFY(SimProcess::WaitFor([&] {
    // The entry may not be a number before the first restart, and get<int> would throw on it, so
    // the type is checked first and the wait goes on.
    const auto restarts = sim.Box()["restarts"];
    return restarts.is_number() && restarts.get<int>() == 1;
  }));
  Press(wizard.btn8);

  QVERIFY(!wizard.isVisible());
  QCOMPARE(messages.Texts(),
           QStringList{"The configuration is successful, please press the button below to "
                       "restart the WIFI module"});
  const auto requests = sim.Box()["requests"];
  // value gives 0 for a code that was never counted, so a missing request fails the comparison
  // instead of throwing. A count of 2 for "43" would mean that btn8 had sent the unchanged
  // settings again.
  QCOMPARE(requests.value("43", 0), 1);
  QCOMPARE(requests.value("3", 0), 1);
}

QTEST_MAIN(WizardE2eTest)
#include "wizard_e2e_test.moc"
