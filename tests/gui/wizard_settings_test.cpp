// The wizard's password and address pages: what goes to the box, what is
// refused before anything is sent, and how the wizard ends.

#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <algorithm>

#include "gui/model_box.h"
#include "gui/wizard_fixture.h"
#include "protocol/records.h"
#include "tests/common/recording_presenter.h"
#include "ui/support/messages.h"
#include "ui/wizard/f_wifi_wizard.h"

using namespace wizard_test;
using qx740::test::Answering;
using qx740::test::ModelBox;

namespace {

const char kOneNetwork[] = "header\nm\tx\ts\tWPA2\tNetA\n";

// A box that lists NetA and answers the network settings with result
// (-2: not at all).
qx740::BoxConfig ListingNetA(int32_t result) {
  // Here -2 is no result code but the sign for silence: it turns into the second argument, whether
  // the box answers at all. It concerns the network settings only, so the scan that comes first
  // still works.
  qx740::BoxConfig config = Answering(CMD_WIFI_SET_NETWORK, result != -2, result);
  config.apList = kOneNetwork;
  return config;
}

// A wizard on the password page with NetA chosen; the box forgets the scan.
void ToPasswordPage(Twifi_wizard& wizard, ModelBox& box) {
  // A failed QVERIFY returns from this helper only and the calling test runs on, so its later
  // failures may stem from a scan that failed here.
  QVERIFY(Scan(wizard));
  wizard.cbb_wifi_ap_list->setCurrentIndex(0);
  Press(wizard.btn4);
  // Without this the scan would stay first in the record, and the tests, which expect a single
  // request at index 0, would meet it there.
  box.ForgetRequests();
}

// Compares raw bytes, zeros included, because leftover text may sit behind a zero, where a C
// string search would stop. An empty sought text counts as found in a buffer that is not empty.
bool Contains(const uint8_t* bytes, size_t size, const std::string& sought) {
  return std::search(bytes, bytes + size, sought.begin(), sought.end()) != bytes + size;
}

struct Expected {
  QString text;
  qx740::MessageRequest::Source source;
  int kind;
};

void CompareMessages(const qx740::RecordingPresenter& seen, const QList<Expected>& expected) {
  // The sizes come first: a mismatch returns at once and keeps the loop from indexing past the
  // messages seen.
  QCOMPARE(seen.Texts().size(), expected.size());
  for (qsizetype i = 0; i < expected.size(); ++i) {
    QCOMPARE(seen.messages[i].text, expected[i].text);
    QCOMPARE(seen.messages[i].source, expected[i].source);
    QCOMPARE(seen.messages[i].kind, expected[i].kind);
  }
}

const QString kSuccess = QStringLiteral(
    "The configuration is successful, please press the button below to restart the WIFI module");
// Both settings commands report -1 for a failure, whether the box refuses with 7, 3 or 9 or stays
// silent. The restart differs: it passes the box's own code on.
const QString kFailed = QStringLiteral("Failed to check the wifi module,code:-1");

}  // namespace

class WizardSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void networkNameAndPasswordAreSent_data();
  void networkNameAndPasswordAreSent();
  void tooLongNameOrPasswordIsRefused_data();
  void tooLongNameOrPasswordIsRefused();
  void passwordLeavesNoTrace();
  void addressSettings_data();
  void addressSettings();
  void finishAppliesUnlessApplied_data();
  void finishAppliesUnlessApplied();
  void restartButtonRestartsTheBox_data();
  void restartButtonRestartsTheBox();
  void closeBoxSendsNothing();
};

void WizardSettingsTest::networkNameAndPasswordAreSent_data() {
  QTest::addColumn<QString>("ssid");
  QTest::addColumn<QString>("password");
  QTest::addColumn<int>("boxResult");  // -2: no reply at all

  QTest::newRow("chosen network") << "NetA"
                                  << "s3cret!" << 0;
  QTest::newRow("empty name and password") << ""
                                           << "" << 0;
  // Exactly 64 and 32 bytes leave no room for a terminating zero, and the wizard must still accept
  // them. One byte more is refused, as the next test shows.
  QTest::newRow("name and password that fill their fields")
      << QString(64, u'N') << QString(32, u'p') << 0;
  QTest::newRow("non-ASCII name") << "Caf\u00e9 \u7f51"
                                  << "p\u00e4ss" << 0;
  QTest::newRow("box refuses") << "NetA"
                               << "s3cret!" << 7;
  QTest::newRow("box does not answer") << "NetA"
                                       << "s3cret!" << -2;
}

void WizardSettingsTest::networkNameAndPasswordAreSent() {
  QFETCH(QString, ssid);
  QFETCH(QString, password);
  QFETCH(int, boxResult);
  qx740::RecordingPresenter messages;
  ModelBox box(ListingNetA(boxResult));
  Twifi_wizard wizard;
  QVERIFY(ShowWizard(wizard));
  ToPasswordPage(wizard, box);

  wizard.edt_ssid->setText(ssid);
  Type(wizard.edt_password, password);
  QCOMPARE(wizard.edt_password->text(), password);
  Press(wizard.btn6);

  const auto requests = box.Requests();
  // One request even when the box stays silent: the wizard does not send the settings again by
  // itself.
  QCOMPARE(requests.size(), size_t{1});
  QCOMPARE(requests[0].cmd, uint16_t{CMD_WIFI_SET_NETWORK});
  const auto sent = RecordSent<TWifi_Network_Par>(requests[0]);
  // Compares the field over its full 64 bytes, so stray bytes behind the text fail the test just
  // as a wrong name does.
  QCOMPARE(FieldBytes(sent.ssid), Padded(ssid.toLocal8Bit().toStdString(), 64));
  QCOMPARE(FieldBytes(sent.password), Padded(password.toLocal8Bit().toStdString(), 32));
  // Both fields stay zero although NetA is listed as WPA2: the encryption shown on the page is not
  // sent.
  QCOMPARE(FieldBytes(sent.encryption), std::string(20, '\0'));
  QCOMPARE(FieldBytes(sent.algorithm), std::string(20, '\0'));

  // Success moves on to ts4 without a message. Failure stays on the page and keeps both texts, so
  // the user can try again without retyping them.
  if (boxResult == 0) {
    QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts4);
    CompareMessages(messages, {});
  } else {
    QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts3);
    CompareMessages(messages, {{kFailed, qx740::MessageRequest::Source::kMsgdlg, 0}});
    QCOMPARE(wizard.edt_ssid->text(), ssid);
    QCOMPARE(wizard.edt_password->text(), password);
  }
}

void WizardSettingsTest::tooLongNameOrPasswordIsRefused_data() {
  QTest::addColumn<QString>("ssid");
  QTest::addColumn<QString>("password");
  QTest::addColumn<QString>("message");
  const QString ssidTooLong = QStringLiteral("The SSID is longer than 64 bytes.");
  const QString passwordTooLong = QStringLiteral("The password is longer than 32 bytes.");

  QTest::newRow("name one byte too long") << QString(65, u'N') << "pw" << ssidTooLong;
  // The letter takes two bytes in UTF-8, so 33 of them make 66 bytes, over the limit of 64. A
  // count of characters would let the name pass.
  QTest::newRow("name too long in bytes, not in characters")
      << QString(33, u'\u00e9') << "pw" << ssidTooLong;
  QTest::newRow("password one byte too long") << "NetA" << QString(33, u'p') << passwordTooLong;
  // The name is checked first and its fault ends the check, so one message appears and not two.
  QTest::newRow("both too long: the name is named")
      << QString(65, u'N') << QString(33, u'p') << ssidTooLong;
}

void WizardSettingsTest::tooLongNameOrPasswordIsRefused() {
  QFETCH(QString, ssid);
  QFETCH(QString, password);
  QFETCH(QString, message);
  qx740::RecordingPresenter messages;
  ModelBox box(ListingNetA(0));
  Twifi_wizard wizard;
  QVERIFY(ShowWizard(wizard));
  ToPasswordPage(wizard, box);

  wizard.edt_ssid->setText(ssid);
  wizard.edt_password->setText(password);
  Press(wizard.btn6);

  QVERIFY(box.Requests().empty());
  CompareMessages(messages, {{message, qx740::MessageRequest::Source::kPlain, 0}});
  QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts3);
  QCOMPARE(wizard.edt_ssid->text(), ssid);
}

void WizardSettingsTest::passwordLeavesNoTrace() {
  qx740::RecordingPresenter messages;
  ModelBox box(ListingNetA(0));
  Twifi_wizard wizard;
  QVERIFY(ShowWizard(wizard));
  ToPasswordPage(wizard, box);
  const std::string password = "Zq7-unique-pass";
  Type(wizard.edt_password, QString::fromStdString(password));
  QCOMPARE(wizard.edt_password->echoMode(), QLineEdit::Password);
  QVERIFY(!wizard.edt_password->displayText().contains(QString::fromStdString(password)));

  Press(wizard.btn6);

  QCOMPARE(box.Box().Wifi().password, password);  // it reached the box
  QCOMPARE(box.Requests().size(), size_t{1});
  // The password did reach the box, so the buffers must have been used or bypassed without keeping
  // it. sizeof covers them whole only while com_wbuf and data_buf are arrays; for pointers it
  // would give the pointer's size.
  QVERIFY2(!Contains(com_wbuf, sizeof com_wbuf, password), "no copy left in the request buffer");
  QVERIFY2(!Contains(data_buf, sizeof data_buf, password), "no copy left in the payload buffer");
  for (const QString& text : messages.Texts())
    QVERIFY(!text.contains(QString::fromStdString(password)));
}

void WizardSettingsTest::addressSettings_data() {
  QTest::addColumn<bool>("dhcp");
  QTest::addColumn<QStringList>("addresses");  // IP, mask, gateway, DNS as typed
  QTest::addColumn<int>("boxResult");          // -2: no reply at all
  QTest::addColumn<QString>("refusal");        // plain message; nothing sent when set
  using S = QStringList;

  QTest::newRow("DHCP with empty addresses") << true << S{"", "", "", ""} << 0 << QString();
  // DHCP switches the address check off, yet the four texts still go into the record as typed.
  // With a fixed address, three parts such as "1.2.3" would be refused.
  QTest::newRow("DHCP sends whatever was typed, unchecked")
      << true << S{"not an address", "255.255.255.255", "1.2.3", ""} << 0 << QString();
  QTest::newRow("fixed address") << false
                                 << S{"192.168.1.20", "255.255.255.0", "192.168.1.1", "192.168.1.1"}
                                 << 0 << QString();
  QTest::newRow("fixed address sent as typed, not normalised")
      << false << S{"010.0.0.1", "0xff.0xff.0xff.0", "10.0.0.1", "8.8.8.8"} << 0 << QString();
  QTest::newRow("box refuses") << false << S{"10.0.0.2", "255.0.0.0", "10.0.0.1", "10.0.0.1"} << 3
                               << QString();
  QTest::newRow("box does not answer") << true << S{"", "", "", ""} << -2 << QString();
  // The check itself, with its order and words, has its table with the
  // core (support_address_entry_test); this row shows the wizard uses it.
  QTest::newRow("illegal gateway")
      << false << S{"192.168.1.20", "255.255.255.0", "192.168.1.256", "1.1.1.1"} << 0
      << "Wrong gw address entered";
}

void WizardSettingsTest::addressSettings() {
  QFETCH(bool, dhcp);
  QFETCH(QStringList, addresses);
  QFETCH(int, boxResult);
  QFETCH(QString, refusal);
  qx740::RecordingPresenter messages;
  ModelBox box(Answering(CMD_WIFI_SET_IP, boxResult != -2, boxResult));
  Twifi_wizard wizard;
  QVERIFY(ShowWizard(wizard));
  // Goes straight to the address page: applying addresses needs neither a scan nor a chosen
  // network.
  wizard.pgc1->setCurrentWidget(wizard.ts4);

  // The press toggles, so this relies on the check box being clear at the start; the next line
  // catches a changed default.
  if (dhcp) Press(wizard.chk_dhcp);
  QCOMPARE(wizard.chk_dhcp->isChecked(), dhcp);
  QLineEdit* edits[] = {wizard.edt_ip, wizard.edt_mask, wizard.edt_gw, wizard.edt_dns};
  for (int i = 0; i < 4; ++i)
    Type(edits[i], addresses[i]);
  Press(wizard.btn1);

  QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts4);
  const auto requests = box.Requests();
  if (!refusal.isEmpty()) {
    QVERIFY(requests.empty());
    CompareMessages(messages, {{refusal, qx740::MessageRequest::Source::kPlain, 0}});
    return;
  }
  QCOMPARE(requests.size(), size_t{1});
  QCOMPARE(requests[0].cmd, uint16_t{CMD_WIFI_SET_IP});
  const auto sent = RecordSent<TWifi_Network_IP>(requests[0]);
  QCOMPARE(sent.dhcp, dhcp ? 1 : 0);
  QCOMPARE(FieldBytes(sent.ip), Padded(addresses[0].toStdString(), 20));
  QCOMPARE(FieldBytes(sent.mask), Padded(addresses[1].toStdString(), 20));
  QCOMPARE(FieldBytes(sent.gw), Padded(addresses[2].toStdString(), 20));
  QCOMPARE(FieldBytes(sent.dns), Padded(addresses[3].toStdString(), 20));
  if (boxResult == 0) {
    CompareMessages(messages, {{kSuccess, qx740::MessageRequest::Source::kMsgdlg, 1}});
  } else {
    CompareMessages(messages, {{kFailed, qx740::MessageRequest::Source::kMsgdlg, 0}});
  }
}

void WizardSettingsTest::finishAppliesUnlessApplied_data() {
  QTest::addColumn<int>(
      "applyFirst");  // the box's answer to "Modify network parameters"; -2: not pressed
  QTest::addColumn<bool>("editedAfter");  // the gateway retyped after that
  QTest::addColumn<QString>("gateway");
  QTest::addColumn<int>("finishResult");  // the box's answer when "Flish" applies
  QTest::addColumn<QStringList>("messages");
  QTest::addColumn<int>("sent");

  const QString wrongGw = QStringLiteral("Wrong gw address entered");
  const QString refused = QStringLiteral("Failed to check the wifi module,code:-1");
  QTest::newRow("not applied, settings accepted")
      << -2 << false << "10.0.0.1" << 0 << QStringList{kSuccess} << 1;
  QTest::newRow("not applied, box refuses")
      << -2 << false << "10.0.0.1" << 9 << QStringList{refused} << 1;
  QTest::newRow("not applied, illegal gateway")
      << -2 << false << "10.0.0" << 0 << QStringList{wrongGw} << 0;
  // The one request is the one btn1 sent. Nothing has changed since the box accepted it, so btn8
  // has nothing to send.
  QTest::newRow("applied: Flish only closes")
      << 0 << false << "10.0.0.1" << 0 << QStringList{kSuccess} << 1;
  // A refused apply does not count as applied, so btn8 sends the settings again: two requests,
  // with the failure text first and the success text after it.
  QTest::newRow("apply refused: Flish applies")
      << 9 << false << "10.0.0.1" << 0 << QStringList{refused, kSuccess} << 2;
  QTest::newRow("applied, then changed: Flish applies the change")
      << 0 << true << "10.0.0.1" << 0 << QStringList{kSuccess, kSuccess} << 2;
}

void WizardSettingsTest::finishAppliesUnlessApplied() {
  QFETCH(int, applyFirst);
  QFETCH(bool, editedAfter);
  QFETCH(QString, gateway);
  QFETCH(int, finishResult);
  QFETCH(QStringList, messages);
  QFETCH(int, sent);
  qx740::RecordingPresenter presenter;
  // A box that refuses the first apply and takes the next one.
  ScriptedBox link;
  Twifi_wizard wizard;
  QVERIFY(ShowWizard(wizard));
  wizard.pgc1->setCurrentWidget(wizard.ts4);
  wizard.edt_ip->setText("10.0.0.2");
  wizard.edt_mask->setText("255.0.0.0");
  wizard.edt_gw->setText(gateway);
  wizard.edt_dns->setText("10.0.0.1");
  if (applyFirst != -2) {
    link.AnswerNext(CMD_WIFI_SET_IP, applyFirst);
    Press(wizard.btn1);
  }
  if (editedAfter) {
    // Selecting the old text makes the typed one replace it. Typed at the end, it would give
    // "10.0.0.110.0.0.9".
    wizard.edt_gw->selectAll();
    Type(wizard.edt_gw, QStringLiteral("10.0.0.9"));
  }
  // Queued in each row, even where btn8 sends nothing because the settings are already applied or
  // the gateway is illegal; the answer then stays unused.
  link.AnswerNext(CMD_WIFI_SET_IP, finishResult);

  Press(wizard.btn8);

  QCOMPARE(presenter.Texts(), messages);
  QCOMPARE(link.requests.size(), static_cast<size_t>(sent));
  // Holds for each row: btn8 closes the wizard even when the box refuses or the gateway is
  // illegal.
  QVERIFY(!wizard.isVisible());
  if (editedAfter) {
    QCOMPARE(FieldBytes(RecordSent<TWifi_Network_IP>(link.requests.back()).gw),
             Padded("10.0.0.9", 20));
  }
}

void WizardSettingsTest::restartButtonRestartsTheBox_data() {
  QTest::addColumn<int>("applyResult");  // -2: nothing applied
  QTest::addColumn<bool>("enabled");
  QTest::addColumn<int>("restartResult");     // -2: the box does not answer
  QTest::addColumn<QStringList>("messages");  // after the apply's own

  QTest::newRow("nothing applied yet") << -2 << false << 0 << QStringList();
  // A refused apply leaves the restart button disabled, just as no apply at all does.
  QTest::newRow("apply refused") << 9 << false << 0 << QStringList();
  QTest::newRow("applied, box restarts") << 0 << true << 0 << QStringList();
  QTest::newRow("applied, box refuses the restart")
      << 0 << true << 7 << QStringList{"Failed to check the wifi module,code:7"};
  QTest::newRow("applied, box gone")
      << 0 << true << -2 << QStringList{"Failed to check the wifi module,code:-1"};
}

void WizardSettingsTest::restartButtonRestartsTheBox() {
  QFETCH(int, applyResult);
  QFETCH(bool, enabled);
  QFETCH(int, restartResult);
  QFETCH(QStringList, messages);
  // The inner call sets the answer to the address settings and the outer one adds the answer to
  // the restart. Both are needed, since the apply comes first and decides whether the button is
  // enabled.
  ModelBox box(Answering(CMD_RESTART, restartResult != -2, restartResult,
                         Answering(CMD_WIFI_SET_IP, true, applyResult)));
  Twifi_wizard wizard;
  QVERIFY(ShowWizard(wizard));
  wizard.pgc1->setCurrentWidget(wizard.ts4);
  // With DHCP on, empty address fields are accepted, so the apply reaches the box without any
  // typing.
  wizard.chk_dhcp->setChecked(true);
  if (applyResult != -2) {
    // A presenter of its own takes the apply's message and ends with the block, so that the one
    // declared below records just what the restart shows.
    qx740::RecordingPresenter applied;
    Press(wizard.btn1);
  }
  box.ForgetRequests();
  qx740::RecordingPresenter presenter;

  // Pressed in each row, also where the button is disabled: such a press must send nothing.
  Press(wizard.btn11);

  QCOMPARE(wizard.btn11->isEnabled(), enabled);
  QCOMPARE(presenter.Texts(), messages);
  QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts4);
  QVERIFY(wizard.isVisible());
  const auto requests = box.Requests();
  if (!enabled) {
    QVERIFY(requests.empty());
    return;
  }
  QCOMPARE(requests.size(), size_t{1});
  QCOMPARE(requests[0].cmd, uint16_t{CMD_RESTART});
  QVERIFY(requests[0].payload.empty());
  // A box that takes the restart leaves the link, even when its reply is lost.
  QCOMPARE(box.Box().AwayFor() == qx740::AwayReason::kRestart, restartResult != 7);
}

// The four addresses are legal and not yet applied, the state in which btn8 would send them.
// Closing the window instead must drop them without a request or a message.
void WizardSettingsTest::closeBoxSendsNothing() {
  qx740::RecordingPresenter messages;
  const ModelBox box;
  Twifi_wizard wizard;
  QVERIFY(ShowWizard(wizard));
  wizard.pgc1->setCurrentWidget(wizard.ts4);
  wizard.edt_ip->setText("10.0.0.2");
  wizard.edt_mask->setText("255.0.0.0");
  wizard.edt_gw->setText("10.0.0.1");
  wizard.edt_dns->setText("10.0.0.1");

  QVERIFY(wizard.close());
  QVERIFY(!wizard.isVisible());
  QVERIFY(box.Requests().empty());
  QCOMPARE(messages.Texts(), QStringList{});
}

QTEST_MAIN(WizardSettingsTest)
#include "wizard_settings_test.moc"
