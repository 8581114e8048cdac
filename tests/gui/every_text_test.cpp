// A walk through every text the window and the wizard show: each page's
// controls, column titles, menu and tooltips, each message box of each page
// (input errors, failures with their codes, successes), the log pane's
// sentences, each page of the wizard with its messages. In Chinese no text
// carries Latin letters but names, codes, addresses and units; in English
// every message is the built-in text, byte for byte. An operator's language
// file from before the fixed texts had keys gives the window it gave then.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>
#include <cerrno>
#include <cstring>

#include "firmware_fixture.h"
#include "gui_test_support.h"
#include "protocol/catalogue.h"
#include "scripted_box.h"
#include "shipped_captions.h"
#include "support/fixed_texts.h"
#include "ui/main/box_names.h"
#include "ui/main/f_main.h"
#include "ui/support/messages.h"
#include "ui/support/shown_texts.h"
#include "ui/wizard/f_wifi_wizard.h"
#include "wizard_fixture.h"

using qx740::test::AppDir;
using qx740::test::ScriptedBox;

namespace {

// What one walk met: the controls' texts, and what it was told (message
// boxes as "kind:text", "P:" for the plain box, "E:" for the error report;
// their detail lines as "  detail", log lines as
// "log:line").
struct Walk {
  QStringList shown;
  QStringList told;
};

void AddWidgetTexts(QWidget* root, QStringList& texts) {
  texts << root->windowTitle();
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (!widget->toolTip().isEmpty()) texts << widget->toolTip();
    if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) texts << group->title();
    if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
      for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      for (int i = 0; i < combo->count(); ++i) {
        texts << combo->itemText(i);
        const QString detail = combo->itemData(i, Twifi_wizard::kApDetailRole).toString();
        if (!detail.isEmpty()) texts << detail;
      }
      if (combo->isEditable()) texts << combo->currentText();
    }
    if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
      for (int i = 0; i < tree->columnCount(); ++i)
        texts << tree->headerItem()->text(i);
    }
  }
  for (const QAction* action : root->findChildren<QAction*>()) {
    if (!action->isSeparator() && !action->text().isEmpty()) texts << action->text();
  }
  texts.removeAll(QString());
}

void AddTold(const qx740::RecordingPresenter& presenter, QStringList& told) {
  using Source = qx740::MessageRequest::Source;
  for (const qx740::MessageRequest& message : presenter.messages) {
    const QString kind = message.source == Source::Plain         ? QStringLiteral("P")
                         : message.source == Source::ErrorReport ? QStringLiteral("E")
                                                                 : QString::number(message.kind);
    told << kind + u':' + message.text;
    if (!message.detail.isEmpty()) told << QStringLiteral("  ") + message.detail;
  }
}

void Press(QWidget* button) {
  QTest::mouseClick(button, Qt::LeftButton);
}

void FillAddresses(Tmain& window, const QString& ip, const QString& mask, const QString& gw,
                   const QString& dns) {
  window.chk_dhcp->setChecked(false);
  window.edt_ip->setText(ip);
  window.edt_mask->setText(mask);
  window.edt_gw->setText(gw);
  window.edt_dns->setText(dns);
}

// The wizard's steps, each showing what it can: every page, every message.
void WalkWizard(Tmain& window, ScriptedBox& box, Walk& walk) {
  Twifi_wizard wizard(&window);
  QVERIFY(wizard_test::ShowWizard(wizard));
  AddWidgetTexts(&wizard, walk.shown);
  Press(wizard.btn4);  // before any scan
  box.AnswerNext(CMD_WIFI_GET_AP_LIST, 4);
  QVERIFY(!wizard_test::Scan(wizard));
  box.AnswerNext(CMD_WIFI_GET_AP_LIST, 0, "h\nm\t6\t-40\tWPA2\tNetA\nshort\n");
  QVERIFY(wizard_test::Scan(wizard));
  AddWidgetTexts(&wizard, walk.shown);  // the entries found, the incomplete one
  wizard.cbb_wifi_ap_list->setCurrentIndex(-1);
  wizard.cbb_wifi_ap_list->clearEditText();
  Press(wizard.btn4);  // nothing chosen
  wizard.cbb_wifi_ap_list->setCurrentIndex(1);
  Press(wizard.btn4);  // the incomplete line
  wizard.cbb_wifi_ap_list->setCurrentIndex(0);
  Press(wizard.btn4);
  QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts3);
  AddWidgetTexts(&wizard, walk.shown);
  wizard.edt_password->setText(QString(33, u'p'));
  Press(wizard.btn6);  // a password too long
  wizard.edt_ssid->setText(QString(65, u's'));
  Press(wizard.btn6);  // an SSID too long
  wizard.edt_ssid->setText(QStringLiteral("NetA"));
  wizard.edt_password->setText(QStringLiteral("pw"));
  box.AnswerNext(CMD_WIFI_SET_NETWORK, 0);
  Press(wizard.btn6);
  QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts4);
  AddWidgetTexts(&wizard, walk.shown);
  wizard.edt_ip->setText(QStringLiteral("1.2.3"));
  Press(wizard.btn1);  // an illegal address
  wizard.chk_dhcp->setChecked(true);
  box.AnswerNext(CMD_WIFI_SET_IP, 0);
  Press(wizard.btn1);
  box.AnswerNext(CMD_RESTART, 5);
  Press(wizard.btn11);
  wizard.close();
}

// Every step, in the language of the settings. REMOTE shows the last page.
void WalkEverything(const QByteArray& language, Walk& walk) {
  AppDir dir;
  dir.WriteConfig("[SYSTEM]\r\nLANGUAGE=" + language + "\r\nREMOTE=1\r\n");
  qx740::RecordingPresenter presenter;
  ScriptedBox box;
  Tmain window;
  window.pgc1->setCurrentWidget(window.ts1);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  AddWidgetTexts(&window, walk.shown);

  // Device list: the box answers nothing.
  Press(window.btn6);
  Press(window.btn_next1);
  Press(window.btn_restart);
  window.idpsrvr1UDPRead(QByteArray(5, 'x'), QStringLiteral("10.0.0.1"));

  // Network page: each address refused in turn, one too long, the box's
  // refusal, the success.
  window.pgc1->setCurrentWidget(window.ts2);
  FillAddresses(window, "1.2.3", "255.255.255.0", "10.0.0.1", "10.0.0.1");
  Press(window.btn1);
  FillAddresses(window, "10.0.0.2", "x", "10.0.0.1", "10.0.0.1");
  Press(window.btn1);
  FillAddresses(window, "10.0.0.2", "255.255.255.0", "x", "10.0.0.1");
  Press(window.btn1);
  FillAddresses(window, "10.0.0.2", "255.255.255.0", "10.0.0.1", "x");
  Press(window.btn1);
  FillAddresses(window, "10.0.0.2", "255.255.255.0", QString(21, u'1'), "10.0.0.1");
  window.chk_dhcp->setChecked(true);
  Press(window.btn1);
  FillAddresses(window, "10.0.0.2", "255.255.255.0", "10.0.0.1", "10.0.0.1");
  box.AnswerNext(CMD_SET_ETH0, 7);
  Press(window.btn1);
  box.AnswerNext(CMD_SET_ETH0, 0);
  Press(window.btn1);

  // Firmware page: a file that cannot be read, a name too long, a refused
  // start, a refused chunk and check.
  window.pgc1->setCurrentWidget(window.ts3);
  firmware_test::Files files;
  firmware_test::List(window, files.Path(QStringLiteral("missing.bin")));
  firmware_test::List(window, files.Make(QString(33, u'n'), "abc"));
  FIRMWARE_UPLOAD(window);
  window.lv_files->clear();
  firmware_test::List(window, files.Make(QStringLiteral("fw.bin"), "abc"));
  box.AnswerNext(CMD_UPLOAD_START, 1);
  FIRMWARE_UPLOAD(window);
  box.AnswerNext(CMD_UPLOAD_START, 0);
  box.AnswerNext(CMD_UPLOAD_TRAN, 5);
  box.AnswerNext(CMD_UPLOAD_CRC, 6);
  FIRMWARE_UPLOAD(window);

  // Remote printing: a refused query and apply, each field too long, the success.
  window.pgc1->setCurrentWidget(window.ts4);
  box.AnswerNext(CMD_MQTT_GET_PAR, 9);
  Press(window.btn_Query);
  box.AnswerNext(CMD_MQTT_SET_PAR, 9);
  Press(window.btn_SetPar);
  const std::pair<QLineEdit*, int> fields[] = {
      {window.edt_appid, 129}, {window.edt_appkey, 129}, {window.edt_devsno, 33}};
  for (const auto& [edit, length] : fields) {
    const QString kept = edit->text();
    edit->setText(QString(length, u'a'));
    Press(window.btn_SetPar);
    edit->setText(kept);
  }
  window.mmo_ServerURL->setPlainText(QString(257, u'u'));
  Press(window.btn_SetPar);
  window.mmo_ServerURL->clear();
  window.cbb_cfgfile->setEditable(true);
  window.cbb_cfgfile->setEditText(QString(33, u'c'));
  Press(window.btn_Query);
  window.cbb_cfgfile->setEditable(false);
  box.AnswerNext(CMD_MQTT_SET_PAR, 0);
  Press(window.btn_SetPar);

  // The box on USB changed.
  MSGDLG(2, QString(), qx740::OtherBoxQuestion("usb#BOXA", "usb#BOXB"));

  WalkWizard(window, box, walk);

  // Why a command failed, as the window's own link tells it: no box.
  qx740::SetCommandLink(&window);
  window.pgc1->setCurrentWidget(window.ts1);
  Press(window.btn6);
  qx740::SetCommandLink(&box);

  AddTold(presenter, walk.told);
  for (const QString& line : window.mmo1->toPlainText().split(u'\n', Qt::SkipEmptyParts))
    walk.told << QStringLiteral("log:") + line;
}

// The words in Latin letters that a Chinese text may hold: names (of the
// product, the language switch, files), codes, units and key names.
const QSet<QString>& AllowedLatin() {
  static const QSet<QString> words{
      "QX740", "USB",  "IP",  "DNS", "DHCP", "WIFI", "MAC",  "SSID",   "ID",   "URL",
      "CRC",   "OPEN", "ENG", "F2",  "bin",  "mqtt", "ini",  "config", "Ctrl", "Shift",
      "E",     "L",    "R",   "F",   "C",    "BOXA", "BOXB", "usb",    "fw",   "NetA",
  };
  return words;
}

// The Latin words of text that are not allowed; paths and addresses are
// taken out first.
QStringList ForeignWords(QString text) {
  static const QRegularExpression path(QStringLiteral(R"([^\s（）()“”：]*[/#][^\s（）()“”：]*)"));
  text.remove(path);
  static const QRegularExpression word(QStringLiteral("[A-Za-z][A-Za-z0-9]*"));
  QStringList foreign;
  for (auto match = word.globalMatch(text); match.hasNext();) {
    const QString found = match.next().captured();
    if (!AllowedLatin().contains(found)) foreign << found;
  }
  return foreign;
}

// What the English walk tells, as it told it before its texts had keys.
const QStringList& EnglishTold() {
  static const QStringList told{
      "3:get device info fail",
      "3:get device usb info fail",
      "P:Wrong IP address entered",
      "P:Wrong mask address entered",
      "P:Wrong gw address entered",
      "P:Wrong dns address entered",
      "P:The gateway address is longer than 20 bytes.",
      "0:Failed to configure network,code:7",
      "0:Network parameters configured successfully.",
      "E:Cannot read the file \"%1\": No such file or directory",
      "P:Row 1: the file name is longer than 32 bytes.\nRename the row in place: select it and "
      "press F2, or click its name once more.",
      "3:upload file to device fail.",
      "0:File transfer operation completed",
      "  0 of 1 files went up whole.",
      "3:upload file to device fail err:5",
      "3:upload file to device crc err:6",
      "0:File transfer operation completed",
      "  0 of 1 files went up whole.",
      "0:Failed to query,code:-1",
      "0:Failed to query,code:-1",
      "P:The App ID is longer than 128 bytes.",
      "P:The App Key is longer than 128 bytes.",
      "P:The Device SN is longer than 32 bytes.",
      "P:The Server URL is longer than 256 bytes.",
      "P:The config file name is longer than 32 bytes.",
      "0:Remote printing parameters saved.",
      "2:The box on USB has changed.\nThe last command went to BOXA (usb#BOXA);\nthe box found "
      "now is BOXB (usb#BOXB).\n\nSend this command to BOXB?",
      "3:Please scan for WIFI hotspots first",
      "0:Failed to check the wifi module,code:-1",
      "3:Access point line 2 has fewer than five fields; it cannot be chosen.",
      "3:Please select an AP site to connect to",
      "3:Access point line 2 has fewer than five fields; it cannot be chosen.",
      "P:The password is longer than 32 bytes.",
      "P:The SSID is longer than 64 bytes.",
      "P:Wrong IP address entered",
      "1:The configuration is successful, please press the button below to restart the WIFI "
      "module",
      "0:Failed to check the wifi module,code:5",
      "3:get device info fail",
      "  no box on the link",
      "log:get device info fail",
      "log:get device usb info fail",
      "log:restart failed, code:-1",
      "log:ignored a 5-byte datagram from 10.0.0.1: an announcement has 92 bytes",
      "log:Failed to configure network,code:7",
      "log:upload file to device fail.",
      "log:upload file to device fail err:5",
      "log:upload file to device crc err:6",
      "log:Failed to query,code:-1",
      "log:Failed to query,code:-1",
      "log:Failed to check the wifi module,code:-1",
      "log:Failed to check the wifi module,code:5",
      "log:get device info fail (no box on the link)",
  };
  return told;
}

}  // namespace

class EveryTextTest : public QObject {
  Q_OBJECT

 private slots:
  void chineseHasNoEnglishWords();
  void englishIsByteForByteAsBefore();
  void fileHoldsEveryTextInBothLanguages();
  void oldLanguageFileKeepsTodaysWindow_data();
  void oldLanguageFileKeepsTodaysWindow();
  void qtTextsFollowTheLanguage();
};

void EveryTextTest::chineseHasNoEnglishWords() {
  Walk walk;
  WalkEverything("CHS", walk);
  // The walk told as much as in English: nothing was skipped.
  QCOMPARE(walk.told.size(), EnglishTold().size());
  QStringList offending;
  for (QString text : walk.shown + walk.told) {
    // The walk's own marks, and the system's reason for a file it cannot
    // read, which comes in the system's language.
    static const QRegularExpression marks(QStringLiteral("^(P|E|log):"));
    text.remove(marks).remove(QString::fromLocal8Bit(std::strerror(ENOENT)));
    const QStringList foreign = ForeignWords(text);
    if (!foreign.isEmpty()) offending << text + QStringLiteral("  <- ") + foreign.join(u' ');
  }
  QVERIFY2(offending.isEmpty(), qPrintable(offending.join(u'\n')));
  // Each failure keeps the box's code at its end, so that a support call
  // can quote it.
  for (const char* ending : {"错误码:7", "错误码:-1", "错误码:5", "错误码:6"}) {
    QVERIFY2(std::any_of(walk.told.begin(), walk.told.end(),
                         [&](const QString& t) { return t.endsWith(QString::fromUtf8(ending)); }),
             ending);
  }
}

void EveryTextTest::englishIsByteForByteAsBefore() {
  Walk walk;
  WalkEverything("ENG", walk);
  QStringList told = walk.told;
  // The file name that could not be read lies in a folder of the test.
  for (QString& line : told) {
    static const QRegularExpression missing(QStringLiteral("\"[^\"]*missing.bin\""));
    line.replace(missing, QStringLiteral("\"%1\""));
  }
  if (told != EnglishTold()) qWarning().noquote() << told.join(u'\n');
  QCOMPARE(told, EnglishTold());
  for (const char* text :
       {"IP Addr",
        "Device Name",
        "Version",
        "Bluetooth",
        "Wifi",
        "MAC",
        "(&R)Restart",
        "(&F)Refresh",
        "FileName",
        "FileSize",
        "CRC",
        "Path",
        "If you don\xe2\x80\x99t know how to enter, just enter the same gateway address directly.",
        "WIFI Wizard",
        "WIFI configuration wizard",
        "Scan for nearby WIFI hotspots :",
        "Scan",
        "Choose available WIFI :",
        "Please Click scan button....",
        "Back",
        "Next",
        "Flish",
        "SSID :",
        "MAC :",
        "Encryption :",
        "Signal :",
        "Please enter the wifi password:",
        "Note:\nIf the encryption method is OPEN,\nno password is required",
        "Use DHCP to obtain an IP address",
        "Subnet mask:",
        "Gateway:",
        "DNS:",
        "Modify network parameters",
        "Restart the WIFI module",
        "Password",
        "Address",
        "channel 6, signal -40",
        "(incomplete access point line 2)"}) {
    QVERIFY2(walk.shown.contains(QString::fromUtf8(text)), text);
  }
  QVERIFY(std::any_of(walk.shown.begin(), walk.shown.end(), [](const QString& t) {
    return t.startsWith(QLatin1String("Double-click or ")) &&
           t.endsWith(QLatin1String(": show or hide the log"));
  }));
}

// Every key of the table is in both sections; the English one holds the
// built-in text itself, the Chinese one a text of its own.
void EveryTextTest::fileHoldsEveryTextInBothLanguages() {
  const auto english = qx740::test::SectionValues(qx740::test::kShippedLanguageFile, "ENG");
  const auto chinese = qx740::test::SectionValues(qx740::test::kShippedLanguageFile, "CHS");
  QSet<QString> keys;
  for (const qx740::FixedText& text : qx740::kFixedTexts) {
    const QString key = QString::fromLatin1(text.key.data(), text.key.size());
    QVERIFY2(key.startsWith(QLatin1String("MSG_")), qPrintable(key));
    QVERIFY2(!keys.contains(key), qPrintable(key));
    keys << key;
    QVERIFY2(english.count(key) == 1 && chinese.count(key) == 1, qPrintable(key));
    QString fromFile = english.at(key);
    fromFile.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    QCOMPARE(fromFile, QString::fromUtf8(text.english.data(), text.english.size()));
    // The same values to put in, so that no number or name gets lost.
    static const QRegularExpression mark(QStringLiteral("%\\d"));
    QStringList englishMarks, chineseMarks;
    for (auto m = mark.globalMatch(english.at(key)); m.hasNext();)
      englishMarks << m.next().captured();
    for (auto m = mark.globalMatch(chinese.at(key)); m.hasNext();)
      chineseMarks << m.next().captured();
    englishMarks.sort();
    chineseMarks.sort();
    QVERIFY2(englishMarks == chineseMarks, qPrintable(key));
    QVERIFY2(
        ForeignWords(QString(chinese.at(key)).replace(QStringLiteral("\\n"), QStringLiteral("\n")))
            .isEmpty(),
        qPrintable(key));
  }
  // Nothing in the file that the table does not know.
  for (const auto& [key, value] : english) {
    if (key.startsWith(QLatin1String("MSG_"))) QVERIFY2(keys.contains(key), qPrintable(key));
  }
}

void EveryTextTest::oldLanguageFileKeepsTodaysWindow_data() {
  QTest::addColumn<QByteArray>("language");
  QTest::newRow("Chinese") << QByteArray("CHS");
  QTest::newRow("English") << QByteArray("ENG");
}

// A language file with only the captions and the two messages: captions and
// messages as the file has them, every other text in the built-in English.
void EveryTextTest::oldLanguageFileKeepsTodaysWindow() {
  QFETCH(QByteArray, language);
  QByteArray old;
  {
    QFile shipped(qx740::test::kShippedLanguageFile);
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    for (const QByteArray& line : shipped.readAll().split('\n')) {
      if (!line.startsWith("MSG_")) old += line + '\n';
    }
  }
  AppDir dir;
  dir.WriteConfig("[SYSTEM]\r\nLANGUAGE=" + language + "\r\n");
  {
    QFile file(dir.FilePath(QStringLiteral("language_main.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(old);
  }
  qx740::RecordingPresenter presenter;
  ScriptedBox box;
  Tmain window;
  const qx740::test::ShippedTexts& shipped =
      language == "CHS" ? qx740::test::ChineseTexts() : qx740::test::EnglishTexts();
  QCOMPARE(window.windowTitle(), shipped.title);
  QCOMPARE(window.pgc1->tabText(0), shipped.captions.at(QStringLiteral("ts1")));
  QCOMPARE(window.btn1->text(), shipped.captions.at(QStringLiteral("btn1")));
  QCOMPARE(window.lv_device->headerItem()->text(0), QStringLiteral("IP Addr"));
  QCOMPARE(window.Restart1->text(), QStringLiteral("(&R)Restart"));
  Press(window.btn6);
  box.AnswerNext(CMD_SET_ETH0, 7);
  FillAddresses(window, "10.0.0.2", "255.255.255.0", "10.0.0.1", "10.0.0.1");
  Press(window.btn1);
  box.AnswerNext(CMD_SET_ETH0, 0);
  Press(window.btn1);
  Twifi_wizard wizard(&window);
  QCOMPARE(wizard.btn8->text(), QStringLiteral("Flish"));
  QCOMPARE(presenter.Texts(), QStringList({QStringLiteral("get device info fail"),
                                           QStringLiteral("Failed to configure network,code:7"),
                                           shipped.networkSaved}));
}

// Qt's own texts (standard buttons, an edit's menu, the file dialog) are
// Chinese in Chinese and switch with the language at once.
void EveryTextTest::qtTextsFollowTheLanguage() {
  AppDir dir;
  Tmain window;  // no settings: Chinese
  QVERIFY2(qx740::QtTextsTranslated(), "Qt's Chinese translation (qt6-translations-l10n)");
  const auto buttonTexts = [] {
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    return QStringList{buttons.button(QDialogButtonBox::Ok)->text(),
                       buttons.button(QDialogButtonBox::Cancel)->text()};
  };
  const auto editMenu = [] {
    QLineEdit edit;
    edit.setText(QStringLiteral("x"));
    edit.selectAll();
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
      if (!action->isSeparator()) texts << action->text();
    }
    return texts;
  };
  QCOMPARE(buttonTexts(), QStringList({QStringLiteral("确定"), QStringLiteral("取消")}));
  for (const QString& text : editMenu()) {
    QString words = text;
    words.remove(QRegularExpression(QStringLiteral("\\(&\\w\\)|\\t.*$")));
    QVERIFY2(ForeignWords(words).isEmpty(), qPrintable(text));
  }
  window.lbl9Click();
  QVERIFY(!qx740::QtTextsTranslated());
  QCOMPARE(buttonTexts(), QStringList({QStringLiteral("OK"), QStringLiteral("Cancel")}));
  QVERIFY(editMenu().contains(QStringLiteral("&Copy") + u'\t' +
                              QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText)));
  window.lbl7Click();
  QCOMPARE(buttonTexts(), QStringList({QStringLiteral("确定"), QStringLiteral("取消")}));
}

QTEST_MAIN(EveryTextTest)
#include "every_text_test.moc"
