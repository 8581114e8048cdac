// The wizard's scan page: the box's access-point list becomes the entries
// of the drop-down, and Next carries the chosen line to the password page.

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include "gui/model_box.h"
#include "gui/wizard_fixture.h"
#include "tests/common/recording_presenter.h"
#include "ui/support/messages.h"
#include "ui/wizard/f_wifi_wizard.h"

using namespace wizard_test;
using qx740::test::ModelBox;

namespace {

// The columns in the order the wizard reads them, with the name last. It skips everything up to
// the first line feed whatever that says, which is why a shorter header such as "header" serves
// elsewhere.
const char kHeader[] = "MAC\tCH\tSIGNAL\tENCRYPT\tSSID\n";

// A reply: the header line, then the given access-point lines.
// A box whose scan gives the list.
qx740::BoxConfig Listing(std::string list) {
  qx740::BoxConfig config;
  config.apList = std::move(list);
  return config;
}

// Each given line must end with its own line feed, as the wizard drops an unterminated last line.
std::string WithHeader(const char* lines) {
  std::string reply = kHeader;
  reply.append(lines);
  return reply;
}

QStringList Entries(const QComboBox* combo) {
  QStringList entries;
  for (int i = 0; i < combo->count(); ++i)
    entries << combo->itemText(i);
  return entries;
}

// The order is SSID, MAC, encryption, signal, which is not the order of the reply: a line of m1,
// x, -40, WPA2, NetA comes back as NetA, m1, WPA2, -40. The second column of the line has no place
// here.
QStringList PasswordPageFields(const Twifi_wizard& wizard) {
  return {wizard.edt_ssid->text(), wizard.edt_mac->text(), wizard.edt_encry->text(),
          wizard.edt_signal->text()};
}

}  // namespace

// Qt Test runs the private slots as tests, except that a slot ending in _data fills the rows for
// the test it is named after. The presenter and the box are declared before the wizard in each
// test, so both outlive it.
class WizardScanTest : public QObject {
  Q_OBJECT

 private slots:
  void scanListsTheAccessPoints_data();
  void scanListsTheAccessPoints();
  void choosingFromTheDropDownFillsThePasswordPage();
  void incompleteLinesKeepEntriesAndLinesInStep();
  void failedScanKeepsWhatWasThere_data();
  void failedScanKeepsWhatWasThere();
  void nextWithoutAChoiceWarnsAndStays_data();
  void nextWithoutAChoiceWarnsAndStays();
  void backKeepsTheChoiceAndTheFields();
  void scanLabelShowsTheStoredLines();
};

void WizardScanTest::scanListsTheAccessPoints_data() {
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<QStringList>("entries");
  QTest::addColumn<int>("choose");
  QTest::addColumn<QStringList>("fields");  // SSID, MAC, encryption, signal

  QTest::newRow("one network") << QByteArray(kHeader) + "m\tx\ts\te\tNetA\n"
                               << QStringList{"NetA"} << 0 << QStringList{"NetA", "m", "e", "s"};
  QTest::newRow("header only") << QByteArray(kHeader) << QStringList{} << -1 << QStringList{};
  QTest::newRow("no line feed at all")
      << QByteArray("m\tx\ts\te\tNetA") << QStringList{} << -1 << QStringList{};
  // Only a line feed completes a line: the m2 line has all five fields but is dropped, which
  // leaves NetA alone.
  QTest::newRow("last line without line feed is lost")
      << QByteArray(kHeader) + "m1\tx\t-40\tWPA2\tNetA\nm2\tx\t-70\tOPEN\tNetB"
      << QStringList{"NetA"} << 0 << QStringList{"NetA", "m1", "WPA2", "-40"};
  // The name is the fifth field, not the last one, so "extra" and "more" must not end up in it.
  QTest::newRow("extra fields ignored")
      << QByteArray(kHeader) + "m1\tx\t-40\tWPA2\tNetA\textra\tmore\n"
      << QStringList{"NetA"} << 0 << QStringList{"NetA", "m1", "WPA2", "-40"};
  // Row 1 must give m2, WEP and -80. A lookup by name would find the first Home and fill in m1.
  QTest::newRow("equal names stay separate")
      << QByteArray(kHeader) + "m1\tx\t-40\tWPA2\tHome\nm2\tx\t-80\tWEP\tHome\n"
      << QStringList{"Home", "Home"} << 1 << QStringList{"Home", "m2", "WEP", "-80"};
  // The bytes c3 a9 are UTF-8 for one accented letter and must arrive as one character, while the
  // tags and "&amp;" must stay as they are, neither rendered nor decoded.
  QTest::newRow("texts shown as typed, markup included")
      << QByteArray(kHeader) + "<b>m</b>\tx\t&amp;\tWPA2 PSK\t<i>Caf\xc3\xa9</i> 5G\n"
      << QStringList{"<i>Caf\u00e9</i> 5G"} << 0
      << QStringList{"<i>Caf\u00e9</i> 5G", "<b>m</b>", "WPA2 PSK", "&amp;"};
}

void WizardScanTest::scanListsTheAccessPoints() {
  QFETCH(QByteArray, reply);
  QFETCH(QStringList, entries);
  QFETCH(int, choose);
  QFETCH(QStringList, fields);
  qx740::RecordingPresenter messages;
  const ModelBox box(Listing(reply.toStdString()));
  Twifi_wizard wizard;
  QVERIFY(ShowWizard(wizard));

  // The drop-down opens after a scan; an empty one has nothing to show.
  QCOMPARE(Scan(wizard), !entries.isEmpty());
  QCOMPARE(box.Requests().size(), size_t{1});
  QCOMPARE(box.Requests()[0].cmd, uint16_t{CMD_WIFI_GET_AP_LIST});
  QCOMPARE(Entries(wizard.cbb_wifi_ap_list), entries);
  // One stored line per entry: the row of the chosen entry stands for the line in the same place,
  // so the two lists must keep the same length.
  QCOMPARE(wizard.wifilist.size(), entries.size());
  // A scan selects nothing by itself. Were row 0 preselected, Next would go on with a network the
  // user never chose.
  QCOMPARE(wizard.cbb_wifi_ap_list->currentIndex(), -1);
  QCOMPARE(wizard.cbb_wifi_ap_list->currentText(), QString());
  QCOMPARE(messages.Texts(), QStringList{});

  if (choose < 0) return;
  wizard.cbb_wifi_ap_list->setCurrentIndex(choose);
  Press(wizard.btn4);
  QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts3);
  QCOMPARE(PasswordPageFields(wizard), fields);
  QCOMPARE(messages.Texts(), QStringList{});
  QCOMPARE(box.Requests().size(), size_t{1});  // choosing sends nothing
}

void WizardScanTest::choosingFromTheDropDownFillsThePasswordPage() {
  qx740::RecordingPresenter messages;
  const ModelBox box(Listing(WithHeader("m1\tx\t-40\tWPA2\tNetA\nm2\tx\t-60\tOPEN\tNetB\n")));
  Twifi_wizard wizard;
  QVERIFY(ShowWizard(wizard));
  Press(wizard.btn10);

  QAbstractItemView* dropDown = wizard.cbb_wifi_ap_list->view();
  QVERIFY(dropDown->isVisible());
  const QModelIndex second = dropDown->model()->index(1, 0);
  // visualRect gives viewport coordinates, so the click goes to the viewport and not to the view.
  // The scan has already opened the drop-down, so nothing has to show it first.
  QTest::mouseClick(dropDown->viewport(), Qt::LeftButton, {},
                    dropDown->visualRect(second).center());
  QTRY_VERIFY(!dropDown->isVisible());
  QCOMPARE(wizard.cbb_wifi_ap_list->currentIndex(), 1);

  Press(wizard.btn4);
  QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts3);
  QCOMPARE(PasswordPageFields(wizard), (QStringList{"NetB", "m2", "OPEN", "-60"}));
}

void WizardScanTest::incompleteLinesKeepEntriesAndLinesInStep() {
  qx740::RecordingPresenter messages;
  // The middle line has two fields instead of five and sits between two good ones, so that a shift
  // by one row would show.
  const ModelBox box(
      Listing(WithHeader("m1\tx\ts1\te1\tNetA\nbroken\tline\nm3\tx\ts3\te3\tNetC\n")));
  Twifi_wizard wizard;
  QVERIFY(ShowWizard(wizard));
  Scan(wizard);

  // The short line keeps its row in both lists. If one of them left it out, row 2 would no longer
  // stand for NetC's line.
  QCOMPARE(wizard.cbb_wifi_ap_list->count(), 3);
  QCOMPARE(wizard.wifilist.size(), 3);
  QCOMPARE(messages.messages.size(), 1);
  QCOMPARE(messages.messages[0].source, qx740::MessageRequest::Source::kMsgdlg);
  QCOMPARE(messages.messages[0].kind, 3);
  // The number counts from 1 and leaves out the header: the broken line is the second one after
  // it.
  QCOMPARE(messages.messages[0].text,
           QStringLiteral("Access point line 2 has fewer than five fields; it cannot be chosen."));

  // The entry after the short line still stands for its own line.
  wizard.cbb_wifi_ap_list->setCurrentIndex(2);
  Press(wizard.btn4);
  QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts3);
  QCOMPARE(PasswordPageFields(wizard), (QStringList{"NetC", "m3", "e3", "s3"}));

  // The short line itself cannot be chosen.
  Press(wizard.btn7);
  wizard.cbb_wifi_ap_list->setCurrentIndex(1);
  Press(wizard.btn4);
  QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts2);
  QCOMPARE(messages.messages.size(), 2);
  QCOMPARE(messages.messages[1].kind, 3);
  QCOMPARE(messages.messages[1].text, messages.messages[0].text);
  // The fields still show NetC from the earlier choice, so the refused one wrote none of them.
  QCOMPARE(PasswordPageFields(wizard), (QStringList{"NetC", "m3", "e3", "s3"}));
}

void WizardScanTest::failedScanKeepsWhatWasThere_data() {
  QTest::addColumn<bool>("scannedBefore");
  QTest::addColumn<int>("boxResult");  // -2: no reply at all
  QTest::newRow("no reply, before any scan") << false << -2;
  QTest::newRow("box refuses, before any scan") << false << 5;
  QTest::newRow("box refuses, after a scan") << true << 1;
}

void WizardScanTest::failedScanKeepsWhatWasThere() {
  QFETCH(bool, scannedBefore);
  QFETCH(int, boxResult);
  qx740::RecordingPresenter messages;
  // A box that may have answered a scan before it fails one.
  ScriptedBox link;
  Twifi_wizard wizard;
  QVERIFY(ShowWizard(wizard));
  if (scannedBefore) {
    // Gives the wizard a list, a choice and a stored line to lose. Without such a row, a wizard
    // that clears everything on failure could pass.
    Scan(wizard, link, 0, WithHeader("m\tx\ts\te\tNetA\n"));
    wizard.cbb_wifi_ap_list->setCurrentIndex(0);
  }
  // Read from the wizard instead of written out, so the test holds whatever the drop-down shows
  // before its first scan.
  const QStringList entriesBefore = Entries(wizard.cbb_wifi_ap_list);
  const int indexBefore = wizard.cbb_wifi_ap_list->currentIndex();
  const QStringList linesBefore = wizard.wifilist;

  // The refusing answer carries a well-formed list all the same. "Other" among the entries would
  // mean that the wizard used the data without heeding the result.
  if (boxResult != -2) link.AnswerNext(CMD_WIFI_GET_AP_LIST, boxResult, "h\nm\tx\ts\te\tOther\n");
  Press(wizard.btn10);

  QCOMPARE(messages.messages.size(), 1);
  QCOMPARE(messages.messages[0].source, qx740::MessageRequest::Source::kMsgdlg);
  QCOMPARE(messages.messages[0].kind, 0);
  // The text ends in -1 in each row, so the box's own result, 5 or 1, does not appear in it.
  QCOMPARE(messages.messages[0].text, QStringLiteral("Failed to check the wifi module,code:-1"));
  QVERIFY(!wizard.cbb_wifi_ap_list->view()->isVisible());
  QCOMPARE(Entries(wizard.cbb_wifi_ap_list), entriesBefore);
  QCOMPARE(wizard.cbb_wifi_ap_list->currentIndex(), indexBefore);
  QCOMPARE(wizard.wifilist, linesBefore);
  QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts2);
}

void WizardScanTest::nextWithoutAChoiceWarnsAndStays_data() {
  QTest::addColumn<bool>("scan");
  QTest::addColumn<QString>("warning");
  QTest::newRow("placeholder before any scan")
      << false << QStringLiteral("Please scan for WIFI hotspots first");
  QTest::newRow("after a scan, nothing chosen")
      << true << QStringLiteral("Please select an AP site to connect to");
}

void WizardScanTest::nextWithoutAChoiceWarnsAndStays() {
  QFETCH(bool, scan);
  QFETCH(QString, warning);
  qx740::RecordingPresenter messages;
  const ModelBox box(Listing(WithHeader("m\tx\ts\te\tNetA\n")));
  Twifi_wizard wizard;
  QVERIFY(ShowWizard(wizard));
  if (scan) QVERIFY(Scan(wizard));

  Press(wizard.btn4);

  QCOMPARE(messages.messages.size(), 1);
  QCOMPARE(messages.messages[0].source, qx740::MessageRequest::Source::kMsgdlg);
  QCOMPARE(messages.messages[0].kind, 3);
  QCOMPARE(messages.messages[0].text, warning);
  QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts2);
  QCOMPARE(PasswordPageFields(wizard), (QStringList{"", "", "", ""}));
}

// Goes from ts2 over ts3 to ts4, back by the same pages, and then chooses again. No second scan
// takes place, so the list and the choice found on return are those left behind.
void WizardScanTest::backKeepsTheChoiceAndTheFields() {
  qx740::RecordingPresenter messages;
  const ModelBox box(Listing(WithHeader("m1\tx\ts1\te1\tNetA\nm2\tx\ts2\te2\tNetB\n")));
  Twifi_wizard wizard;
  QVERIFY(ShowWizard(wizard));
  QVERIFY(Scan(wizard));
  wizard.cbb_wifi_ap_list->setCurrentIndex(1);
  Press(wizard.btn4);
  QTest::keyClicks(wizard.edt_password, "secret pass");
  Press(wizard.btn6);
  QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts4);

  Press(wizard.btn9);
  QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts3);
  QCOMPARE(PasswordPageFields(wizard), (QStringList{"NetB", "m2", "e2", "s2"}));
  QCOMPARE(wizard.edt_password->text(), QStringLiteral("secret pass"));

  Press(wizard.btn7);
  QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts2);
  QCOMPARE(wizard.cbb_wifi_ap_list->currentIndex(), 1);
  QCOMPARE(Entries(wizard.cbb_wifi_ap_list), (QStringList{"NetA", "NetB"}));
  QCOMPARE(wizard.wifilist.size(), 2);

  // Choosing again replaces the fields but keeps the password.
  wizard.cbb_wifi_ap_list->setCurrentIndex(0);
  Press(wizard.btn4);
  QCOMPARE(PasswordPageFields(wizard), (QStringList{"NetA", "m1", "e1", "s1"}));
  QCOMPARE(wizard.edt_password->text(), QStringLiteral("secret pass"));
  QCOMPARE(messages.Texts(), QStringList{});
}

void WizardScanTest::scanLabelShowsTheStoredLines() {
  qx740::RecordingPresenter messages;
  const ModelBox box(Listing(WithHeader("m1\tx\ts1\te1\tNetA\nm2\tx\ts2\te2\tNetB\n")));
  Twifi_wizard wizard;
  QVERIFY(ShowWizard(wizard));

  // Before any scan the click still brings up a message, with an empty text, which is why two are
  // expected below.
  QTest::mouseClick(wizard.lbl3, Qt::LeftButton);
  QVERIFY(Scan(wizard));
  QTest::mouseClick(wizard.lbl3, Qt::LeftButton);

  QCOMPARE(messages.messages.size(), 2);
  for (const qx740::MessageRequest& shown : messages.messages)
    QCOMPARE(shown.source, qx740::MessageRequest::Source::kPlain);
  QCOMPARE(messages.messages[0].text, QString());
  // Each stored line is shown with CR LF after it, the last one too, though the box sent bare line
  // feeds. The header is not among them.
  QCOMPARE(messages.messages[1].text,
           QStringLiteral("m1\tx\ts1\te1\tNetA\r\nm2\tx\ts2\te2\tNetB\r\n"));
}

QTEST_MAIN(WizardScanTest)
#include "wizard_scan_test.moc"
