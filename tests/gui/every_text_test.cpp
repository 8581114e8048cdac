// A walk through every text the window and the wizard show: each page's
// controls, column titles, menu and tooltips, each message box of each page
// (input errors, failures with their codes, successes), the log pane's
// sentences, each page of the wizard with its messages. In either language
// every fixed text is the built-in English byte for byte, the whole wizard
// included; only the main window's captions, its title and the two success
// messages come from the language file. Qt's own texts (standard buttons,
// the file dialog, an edit's menu) follow the language and switch at once.
// A language file as operators have it gives the window it always gave.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include "firmware_fixture.h"
#include "gui_test_support.h"
#include "model_backend.h"
#include "protocol/catalogue.h"
#include "scripted_box.h"
#include "shipped_captions.h"
#include "ui/main/box_names.h"
#include "ui/main/f_main.h"
#include "ui/support/messages.h"
#include "ui/support/qt_texts.h"
#include "ui/wizard/f_wifi_wizard.h"
#include "usb/backend.h"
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
    const QString kind = message.source == Source::kPlain         ? QStringLiteral("P")
                         : message.source == Source::kErrorReport ? QStringLiteral("E")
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
  {
    qx740::test::ModelBackend boxes{{"BOXA", "BOXB"}};
    const qx740::ScopedBackendTable table{{&boxes}};
    MSGDLG(2, QString(), qx740::OtherBoxQuestion(boxes.At(0).path, boxes.At(1).path));
  }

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

// What a walk tells, in either language: the built-in English texts, but
// for the two success messages, which are the language file's M1 and M2.
QStringList Told(const qx740::test::ShippedTexts& shipped) {
  return {
      "3:get device info fail",
      "3:get device usb info fail",
      "P:Wrong IP address entered",
      "P:Wrong mask address entered",
      "P:Wrong gw address entered",
      "P:Wrong dns address entered",
      "P:The gateway address is longer than 20 bytes.",
      "0:Failed to configure network,code:7",
      "0:" + shipped.networkSaved,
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
      "0:" + shipped.remoteSaved,
      "2:The box on USB has changed.\nThe last command went to BOXA "
      "(model#vid_0525&pid_a4a8#BOXA);\nthe box found now is BOXB "
      "(model#vid_0525&pid_a4a8#BOXB).\n\nSend this command to BOXB?",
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
}

// The fixed texts of the controls: column titles, menu items, tooltips and
// every caption and entry of the wizard.
const char* const kFixedShown[] = {
    "IP Addr",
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
    "IP Addr:",
    "Subnet mask:",
    "Gateway:",
    "DNS:",
    "Modify network parameters",
    "Restart the WIFI module",
    "Password",
    "Address",
    "channel 6, signal -40",
    "(incomplete access point line 2)",
};

bool HasChinese(const QString& text) {
  static const QRegularExpression han(QStringLiteral("\\p{Han}"));
  return text.contains(han);
}

// The texts a window in language may show in Chinese: what the language
// file gives it, and the Chinese switch with its tooltip.
bool FromTheLanguageFile(const QString& text, const qx740::test::ShippedTexts& shipped) {
  if (text == shipped.title || text == shipped.networkSaved || text == shipped.remoteSaved ||
      text.startsWith(QStringLiteral("中文 ("))) {
    return true;
  }
  for (const auto& [name, caption] : shipped.captions) {
    if (text == caption) return true;
  }
  return false;
}

QByteArray ShippedLanguageFile() {
  QFile shipped(qx740::test::kShippedLanguageFile);
  return shipped.open(QIODevice::ReadOnly) ? shipped.readAll() : QByteArray();
}

}  // namespace

class EveryTextTest : public QObject {
  Q_OBJECT

 private slots:
  void fixedTextsAreEnglishInEveryLanguage_data();
  void fixedTextsAreEnglishInEveryLanguage();
  void languageFileGivesTheWindowItAlwaysGave_data();
  void languageFileGivesTheWindowItAlwaysGave();
  void qtTextsFollowTheLanguage_data();
  void qtTextsFollowTheLanguage();
};

void EveryTextTest::fixedTextsAreEnglishInEveryLanguage_data() {
  QTest::addColumn<QByteArray>("language");
  QTest::newRow("English") << QByteArray("ENG");
  QTest::newRow("Chinese") << QByteArray("CHS");
}

void EveryTextTest::fixedTextsAreEnglishInEveryLanguage() {
  QFETCH(QByteArray, language);
  const qx740::test::ShippedTexts& shipped =
      qx740::test::ShippedTextsOf(QString::fromLatin1(language));
  Walk walk;
  WalkEverything(language, walk);
  QStringList told = walk.told;
  // The file name that could not be read lies in a folder of the test.
  for (QString& line : told) {
    static const QRegularExpression missing(QStringLiteral("\"[^\"]*missing.bin\""));
    line.replace(missing, QStringLiteral("\"%1\""));
  }
  if (told != Told(shipped)) qWarning().noquote() << told.join(u'\n');
  QCOMPARE(told, Told(shipped));
  for (const char* text : kFixedShown)
    QVERIFY2(walk.shown.contains(QString::fromUtf8(text)), text);
  for (const auto& [tip, ending] :
       {std::pair{"Double-click or ", ": show or hide the log"}, std::pair{"English (", ")"}}) {
    QVERIFY2(std::any_of(walk.shown.begin(), walk.shown.end(),
                         [&](const QString& t) {
                           return t.startsWith(QLatin1String(tip)) &&
                                  t.endsWith(QLatin1String(ending));
                         }),
             tip);
  }
  // The captions and the title follow the language; no other text the walk
  // met is in Chinese.
  QVERIFY(walk.shown.contains(shipped.title));
  for (const auto& [name, caption] : shipped.captions) {
    if (name != QLatin1String("cbb_cfgfile"))
      QVERIFY2(walk.shown.contains(caption), qPrintable(name));
  }
  QStringList stray;
  for (const QString& text : walk.shown + walk.told) {
    QString bare = text;
    bare.remove(QRegularExpression(QStringLiteral("^\\d:")));
    if (HasChinese(bare) && !FromTheLanguageFile(bare, shipped)) stray << text;
  }
  QVERIFY2(stray.isEmpty(), qPrintable(stray.join(u'\n')));
}

void EveryTextTest::languageFileGivesTheWindowItAlwaysGave_data() {
  QTest::addColumn<QByteArray>("language");
  QTest::addColumn<QByteArray>("added");
  QTest::newRow("Chinese") << QByteArray("CHS") << QByteArray();
  QTest::newRow("English") << QByteArray("ENG") << QByteArray();
  // Keys named after fixed texts, as a file written by hand might carry.
  QTest::newRow("Chinese, keys for fixed texts")
      << QByteArray("CHS")
      << QByteArray(
             "MSG_NETWORK_FAILED=网络参数配置失败，错误码:\r\n"
             "MSG_DEVICE_INFO_FAILED=获取设备信息失败\r\n"
             "MSG_COLUMN_IP=IP地址\r\nMSG_MENU_RESTART=重启(&R)\r\n"
             "MSG_WIZARD_FINISH=完成\r\nkNetworkFailed=失败\r\n");
}

// The operator's own language file beside the program: its captions and
// messages, every other text the built-in English.
void EveryTextTest::languageFileGivesTheWindowItAlwaysGave() {
  QFETCH(QByteArray, language);
  QFETCH(QByteArray, added);
  QByteArray file;
  for (const QByteArray& line : ShippedLanguageFile().split('\n')) {
    file += line + '\n';
    if (line.trimmed() == '[' + language + ']') file += added;
  }
  QVERIFY(file.size() > 100);
  AppDir dir;
  dir.WriteConfig("[SYSTEM]\r\nLANGUAGE=" + language + "\r\n");
  {
    QFile written(dir.FilePath(QStringLiteral("language_main.ini")));
    QVERIFY(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(written.write(file), file.size());
  }
  qx740::RecordingPresenter presenter;
  ScriptedBox box;
  Tmain window;
  const qx740::test::ShippedTexts& shipped =
      qx740::test::ShippedTextsOf(QString::fromLatin1(language));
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

namespace {

// Qt's own texts as the window's dialogs show them now.
struct QtTexts {
  QStringList buttons;     // a button box's OK and Cancel
  QString messageBoxOk;    // a message box's OK
  QString fileDialogOpen;  // the file dialog's Open button
  QString lookIn;          // the file dialog's label of the folder
  QStringList editMenu;    // an edit's context menu
};

QtTexts QtTextsNow() {
  QtTexts texts;
  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  texts.buttons = {buttons.button(QDialogButtonBox::Ok)->text(),
                   buttons.button(QDialogButtonBox::Cancel)->text()};
  QMessageBox box(QMessageBox::Information, QString(), QStringLiteral("x"), QMessageBox::Ok);
  texts.messageBoxOk = box.button(QMessageBox::Ok)->text();
  // Built as the firmware page builds its dialog: Qt's own, not the desktop's.
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
    if (QPushButton* open = box->button(QDialogButtonBox::Open))
      texts.fileDialogOpen = open->text();
  }
  if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel")))
    texts.lookIn = label->text();
  QLineEdit edit;
  edit.setText(QStringLiteral("x"));
  edit.selectAll();
  std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  for (const QAction* action : menu->actions()) {
    if (!action->isSeparator()) texts.editMenu << action->text();
  }
  return texts;
}

void ExpectQtTexts(const QString& language) {
  const QtTexts texts = QtTextsNow();
  QVERIFY(!texts.fileDialogOpen.isEmpty() && !texts.lookIn.isEmpty() && !texts.editMenu.isEmpty());
  if (language == QLatin1String("CHS")) {
    QVERIFY2(qx740::QtTextsTranslated(), "Qt's Chinese translation (qt6-translations-l10n)");
    QCOMPARE(texts.buttons, QStringList({QStringLiteral("确定"), QStringLiteral("取消")}));
    QCOMPARE(texts.messageBoxOk, QStringLiteral("确定"));
    for (const QString& text : QStringList{texts.fileDialogOpen, texts.lookIn} + texts.editMenu)
      QVERIFY2(HasChinese(text), qPrintable(text));
  } else {
    QVERIFY(!qx740::QtTextsTranslated());
    QCOMPARE(texts.buttons, QStringList({QStringLiteral("OK"), QStringLiteral("Cancel")}));
    QCOMPARE(texts.messageBoxOk, QStringLiteral("OK"));
    QCOMPARE(texts.fileDialogOpen, QStringLiteral("&Open"));
    QCOMPARE(texts.lookIn, QStringLiteral("Look in:"));
    QVERIFY(texts.editMenu.contains(
        QStringLiteral("&Copy") + u'\t' +
        QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText)));
  }
}

}  // namespace

void EveryTextTest::qtTextsFollowTheLanguage_data() {
  QTest::addColumn<QString>("first");
  QTest::addColumn<QString>("other");
  QTest::newRow("Chinese first") << QStringLiteral("CHS") << QStringLiteral("ENG");
  QTest::newRow("English first") << QStringLiteral("ENG") << QStringLiteral("CHS");
}

// In the language of the settings from the start, in the other one at once
// after a click on its switch, and back.
void EveryTextTest::qtTextsFollowTheLanguage() {
  QFETCH(QString, first);
  QFETCH(QString, other);
  AppDir dir;
  dir.WriteConfig("[SYSTEM]\r\nLANGUAGE=" + first.toLatin1() + "\r\n");
  Tmain window;
  const auto click = [&](const QString& language) {
    if (language == QLatin1String("CHS")) {
      window.lbl7Click();
    } else {
      window.lbl9Click();
    }
  };
  ExpectQtTexts(first);
  if (QTest::currentTestFailed()) return;
  click(other);
  ExpectQtTexts(other);
  if (QTest::currentTestFailed()) return;
  click(first);
  ExpectQtTexts(first);
}

QTEST_MAIN(EveryTextTest)
#include "every_text_test.moc"
