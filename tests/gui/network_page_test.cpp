// The wired settings of the "Config Parameter" page: what Apply checks,
// what it sends to the box, and what it says afterwards.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <cstring>

#include "gui_test_support.h"
#include "model_box.h"
#include "protocol/records.h"
#include "scripted_box.h"
#include "support/fixed_text.h"
#include "tests/common/recording_presenter.h"
#include "ui/main/f_main.h"
#include "ui/support/messages.h"

using qx740::test::Answering;
using qx740::test::AppDir;
using qx740::test::Bytes;
using qx740::test::ModelBox;

namespace {

// The default dhcp of -1 matches neither 0 nor 1, so a payload that could not be decoded fails the
// comparison with what was expected.
struct SentSettings {
  int32_t dhcp = -1;
  QStringList texts;  // ip, mask, gw, dns
  // Stays true when nothing was decoded, so it means something only together with the checks of
  // dhcp and texts.
  bool fieldsZeroFilled = true;
};

// Reads a TEth0Par request back: each text up to its field's first zero,
// and whether every byte after the text is zero.
SentSettings Decode(const Bytes& payload) {
  SentSettings sent;
  TEth0Par par;
  // The size must match exactly before the copy: a shorter payload would be read past its end, and
  // a longer one is not this record.
  if (payload.size() != sizeof par) return sent;
  // Copying into a local record avoids reading the payload bytes through a pointer that may not be
  // aligned for it.
  std::memcpy(&par, payload.data(), sizeof par);
  sent.dhcp = par.dhcp;
  for (const uint8_t* field : {par.ip, par.mask, par.gw, par.dns}) {
    // Each field is 20 bytes wide, and a text may fill it with no zero at the end. For
    // "12345678901234567890" the size is 20 and the loop below has nothing to check.
    const std::string text = qx740::GetFixedText(field, 20);
    sent.texts << QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    for (size_t i = text.size(); i < 20; ++i)
      sent.fieldsZeroFilled = sent.fieldsZeroFilled && field[i] == 0;
  }
  return sent;
}

// The texts come in the order ip, mask, gw, dns and there must be four of them, since at() does
// not allow an index past the end.
void Fill(Tmain& window, bool dhcp, const QStringList& texts) {
  window.chk_dhcp->setChecked(dhcp);
  QLineEdit* edits[] = {window.edt_ip, window.edt_mask, window.edt_gw, window.edt_dns};
  for (int i = 0; i < 4; ++i) {
    edits[i]->clear();
    // The text goes in as key presses, so the edit's own input limits apply; an empty string
    // presses nothing and leaves the edit cleared.
    QTest::keyClicks(edits[i], texts.at(i));
  }
}

QStringList EditTexts(const Tmain& window) {
  return {window.edt_ip->text(), window.edt_mask->text(), window.edt_gw->text(),
          window.edt_dns->text()};
}

const QStringList kGood{"192.168.1.20", "255.255.255.0", "192.168.1.1", "8.8.8.8"};

}  // namespace

class NetworkPageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { Tmain::SetAnnouncePortForTesting(0); }
  void refusedBeforeSending_data();
  void refusedBeforeSending();
  void blanksAroundAddressesAreDropped();
  void sentToTheBox_data();
  void sentToTheBox();
  void successMessageFollowsTheLanguage();
};

void NetworkPageTest::refusedBeforeSending_data() {
  QTest::addColumn<bool>("dhcp");
  QTest::addColumn<QStringList>("texts");
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("focused");  // the edit the operator mends next

  // The check itself, with its order and words, has its table with the
  // core (support_address_entry_test); these rows show the page uses it.
  QTest::newRow("wrong gateway before wrong DNS")
      << false << QStringList{"192.168.1.20", "255.255.255.0", "192.168.1.256", ""}
      << "Wrong gw address entered"
      << "edt_gw";
  QTest::newRow("11 characters, 22 bytes as 8-bit text")
      << true << QStringList{QString::fromUtf8("ÄÄÄÄÄÄÄÄÄÄÄ"), "", "", ""}
      << "The IP address is longer than 20 bytes."
      << "edt_ip";
  QTest::newRow("a blank inside is no blank around")
      << false << QStringList{"192.168.1.20", "255.255. 255.0", "192.168.1.1", "8.8.8.8"}
      << "Wrong mask address entered"
      << "edt_mask";
}

void NetworkPageTest::refusedBeforeSending() {
  QFETCH(bool, dhcp);
  QFETCH(QStringList, texts);
  QFETCH(QString, message);
  QFETCH(QString, focused);
  AppDir dir;
  qx740::RecordingPresenter messages;
  ModelBox box;
  Tmain window;
  window.show();
  QApplication::setActiveWindow(&window);
  QVERIFY(QTest::qWaitForWindowActive(&window));
  Fill(window, dhcp, texts);

  QTest::mouseClick(window.btn1, Qt::LeftButton);

  QVERIFY(box.Requests().empty());
  QCOMPARE(QApplication::focusWidget()->objectName(), focused);
  QCOMPARE(messages.Texts(), QStringList{message});
  QCOMPARE(messages.messages.first().source, qx740::MessageRequest::Source::kPlain);
  QCOMPARE(EditTexts(window), texts);
  QCOMPARE(window.chk_dhcp->isChecked(), dhcp);
}

// Blanks typed before or after an address (a paste, say) are no part of
// it: the address passes the check and goes to the box without them.
void NetworkPageTest::blanksAroundAddressesAreDropped() {
  AppDir dir;
  qx740::RecordingPresenter messages;
  ModelBox box;
  Tmain window;
  Fill(window, false, {" 192.168.1.20", "255.255.255.0  ", "   192.168.1.1 ", "  8.8.8.8  "});

  QTest::mouseClick(window.btn1, Qt::LeftButton);

  QCOMPARE(messages.Texts(), QStringList{window.Message(QStringLiteral("M1"))});
  const auto sent = box.Requests(CMD_SET_ETH0);
  QCOMPARE(sent.size(), size_t{1});
  QCOMPARE(Decode(sent[0].payload).texts, kGood);
}

void NetworkPageTest::sentToTheBox_data() {
  QTest::addColumn<bool>("dhcp");
  QTest::addColumn<QStringList>("texts");
  QTest::addColumn<bool>("boxAnswers");
  QTest::addColumn<int>("boxResult");
  QTest::addColumn<QString>("message");  // empty: the language's "M1"

  QTest::newRow("fixed address accepted") << false << kGood << true << 0 << QString();
  QTest::newRow("DHCP with empty edits")
      << true << QStringList{"", "", "", ""} << true << 0 << QString();
  // None of the first three edits holds a complete address, yet DHCP lets them through. The last
  // text is exactly 20 characters long and just fits its field.
  QTest::newRow("DHCP sends whatever the edits hold")
      << true << QStringList{"not an address", "", "1.2.3", "12345678901234567890"} << true << 0
      << QString();
  // A leading zero marks an octal part: 0300 is 192, 0250 is 168 and 024 is 20, so the first text
  // means 192.168.1.20. The box gets the text as typed and not the converted form.
  QTest::newRow("octal and hex parts pass unchanged")
      << false << QStringList{"0300.0250.1.024", "0xff.0xff.0xff.0", "192.168.1.1", "1.1.1.1"}
      << true << 0 << QString();
  QTest::newRow("box refuses") << false << kGood << true << 7
                               << "Failed to configure network,code:7";
  QTest::newRow("box refuses with a negative code")
      << false << kGood << true << -20 << "Failed to configure network,code:-20";
  // The box drops the request, and the missing reply is reported as code -1. The 0 in the result
  // column is not used, because Answering looks at the result only when the box answers.
  QTest::newRow("no box") << true << kGood << false << 0 << "Failed to configure network,code:-1";
}

void NetworkPageTest::sentToTheBox() {
  QFETCH(bool, dhcp);
  QFETCH(QStringList, texts);
  QFETCH(bool, boxAnswers);
  QFETCH(int, boxResult);
  QFETCH(QString, message);
  AppDir dir;
  qx740::RecordingPresenter messages;
  ModelBox box(Answering(CMD_SET_ETH0, boxAnswers, boxResult));
  Tmain window;
  Fill(window, dhcp, texts);
  if (message.isEmpty()) message = window.Message(QStringLiteral("M1"));
  QVERIFY(!message.isEmpty());

  QTest::mouseClick(window.btn1, Qt::LeftButton);

  const auto requests = box.Requests();
  QCOMPARE(requests.size(), size_t{1});
  QCOMPARE(requests[0].cmd, uint16_t{CMD_SET_ETH0});
  const SentSettings sent = Decode(requests[0].payload);
  QCOMPARE(sent.dhcp, dhcp ? 1 : 0);
  QCOMPARE(sent.texts, texts);
  QVERIFY(sent.fieldsZeroFilled);
  // A box that takes the request keeps the settings as sent.
  if (boxAnswers && boxResult == 0) {
    const qx740::IpSettings& kept = box.Box().Eth0();
    QCOMPARE(kept.dhcp, dhcp ? 1 : 0);
    QCOMPARE(QStringList({QString::fromStdString(kept.ip), QString::fromStdString(kept.mask),
                          QString::fromStdString(kept.gw), QString::fromStdString(kept.dns)}),
             texts);
  }

  QCOMPARE(messages.Texts(), QStringList{message});
  const qx740::MessageRequest& shown = messages.messages.first();
  QCOMPARE(shown.source, qx740::MessageRequest::Source::kMsgdlg);
  QCOMPARE(shown.kind, 0);
  QCOMPARE(shown.title, qx740::ApplicationTitle());
  QCOMPARE(shown.icon, QMessageBox::NoIcon);

  QCOMPARE(EditTexts(window), texts);
  QCOMPARE(window.chk_dhcp->isChecked(), dhcp);
}

void NetworkPageTest::successMessageFollowsTheLanguage() {
  AppDir dir;
  const auto section = [&](const char* language) {
    return qx740::test::SectionValues(dir.FilePath(QStringLiteral("language_main.ini")),
                                      QString::fromLatin1(language));
  };
  const QString chinese = section("CHS").at(QStringLiteral("M1"));
  const QString english = section("ENG").at(QStringLiteral("M1"));
  // A plain success notice in both languages: nothing in the system says
  // that the box waits for a restart.
  QCOMPARE(english, QStringLiteral("Network parameters configured successfully."));
  QCOMPARE(chinese, QStringLiteral("网络参数配置成功。"));

  qx740::RecordingPresenter messages;
  // A box whose answer changes along the way.
  qx740::test::ScriptedBox box;
  box.Answer(CMD_SET_ETH0, 0);
  Tmain window;
  Fill(window, false, kGood);

  window.lbl9Click();
  QTest::mouseClick(window.btn1, Qt::LeftButton);
  window.lbl7Click();
  QTest::mouseClick(window.btn1, Qt::LeftButton);
  // Failures stay in English whatever the language.
  box.Answer(CMD_SET_ETH0, 3);
  QTest::mouseClick(window.btn1, Qt::LeftButton);

  QCOMPARE(messages.Texts(),
           QStringList({english, chinese, QStringLiteral("Failed to configure network,code:3")}));

  // A language without "M1": the success box shows the empty text.
  window.Language = QStringLiteral("XYZ");
  box.Answer(CMD_SET_ETH0, 0);
  QTest::mouseClick(window.btn1, Qt::LeftButton);
  QCOMPARE(messages.messages.size(), 4);
  QCOMPARE(messages.messages.last().text, QString());
  QCOMPARE(messages.messages.last().source, qx740::MessageRequest::Source::kMsgdlg);
}

QTEST_MAIN(NetworkPageTest)
#include "network_page_test.moc"
