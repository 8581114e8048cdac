// The WiFi wizard from the keyboard alone: Tab reaches every control of
// each page in reading order, each page opens with the focus on its first
// field, and Escape never ends the wizard.

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "gui_test_support.h"
#include "model_box.h"
#include "scripted_box.h"
#include "tests/common/recording_presenter.h"
#include "ui/support/messages.h"
#include "ui/wizard/f_wifi_wizard.h"

using qx740::test::ModelBox;

namespace {

QWidget* Focused() {
  return QApplication::focusWidget();
}

QString NameOf(const QWidget* widget) {
  return widget == nullptr ? QStringLiteral("(none)") : widget->objectName();
}

// The focus after each of count Tab presses, by object name.
QStringList TabWalk(int count) {
  QStringList names;
  for (int i = 0; i < count; ++i) {
    QTest::keyClick(Focused(), Qt::Key_Tab);
    names << NameOf(Focused());
  }
  return names;
}

bool ShowActive(Twifi_wizard& wizard) {
  wizard.show();
  QApplication::setActiveWindow(&wizard);
  return QTest::qWaitForWindowActive(&wizard);
}

// Scan from the keyboard; the drop-down it opens is closed with Escape, as
// the operator would close it.
void ScanByKeyboard(Twifi_wizard& wizard) {
  wizard.btn10->setFocus();
  QTest::keyClick(wizard.btn10, Qt::Key_Space);
  QWidget* popup = QApplication::activePopupWidget();
  QVERIFY(popup != nullptr);
  QTest::keyClick(popup, Qt::Key_Escape);
  QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
}

}  // namespace

class WizardKeyboardTest : public QObject {
  Q_OBJECT

 private slots:
  void wholeWizardByKeyboard();
  void tabReachesEveryControl_data();
  void tabReachesEveryControl();
  void escapeKeepsTheWizard_data();
  void escapeKeepsTheWizard();
  void escapeDuringAScanKeepsTheWizard();
};

// Scan, choose, password, addresses: every step by keys, and each page
// opens on its first field.
void WizardKeyboardTest::wholeWizardByKeyboard() {
  qx740::test::AppDir dir;
  ModelBox box;
  qx740::RecordingPresenter presenter;
  Twifi_wizard wizard;
  QVERIFY(ShowActive(wizard));
  QCOMPARE(NameOf(Focused()), QStringLiteral("btn10"));

  ScanByKeyboard(wizard);
  QTest::keyClick(Focused(), Qt::Key_Tab);
  QCOMPARE(Focused(), static_cast<QWidget*>(wizard.cbb_wifi_ap_list));
  QTest::keyClick(Focused(), Qt::Key_Down);
  QVERIFY(wizard.cbb_wifi_ap_list->currentIndex() >= 0);
  QTest::keyClick(Focused(), Qt::Key_Tab);
  QCOMPARE(Focused(), static_cast<QWidget*>(wizard.btn4));
  QTest::keyClick(Focused(), Qt::Key_Space);
  QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts3);
  QCOMPARE(Focused(), static_cast<QWidget*>(wizard.edt_ssid));
  QVERIFY(!wizard.edt_ssid->text().isEmpty());

  // On to the password, typed, and Next.
  while (Focused() != wizard.edt_password)
    QTest::keyClick(Focused(), Qt::Key_Tab);
  QTest::keyClicks(Focused(), QStringLiteral("secret99"));
  QTest::keyClick(Focused(), Qt::Key_Tab);
  QTest::keyClick(Focused(), Qt::Key_Tab);
  QCOMPARE(Focused(), static_cast<QWidget*>(wizard.btn6));
  QTest::keyClick(Focused(), Qt::Key_Space);
  QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts4);
  QCOMPARE(Focused(), static_cast<QWidget*>(wizard.edt_ip));
  QCOMPARE(box.Requests(CMD_WIFI_SET_NETWORK).size(), size_t{1});
  QVERIFY(presenter.messages.isEmpty());
}

void WizardKeyboardTest::tabReachesEveryControl_data() {
  QTest::addColumn<int>("page");
  QTest::addColumn<QStringList>("walk");
  QTest::newRow("scan page") << 0 << QStringList{"cbb_wifi_ap_list", "btn4", "lbl3", "btn10"};
  QTest::newRow("password page") << 1 << QStringList{"edt_mac",      "edt_encry", "edt_signal",
                                                     "edt_password", "btn7",      "btn6",
                                                     "edt_ssid"};
  QTest::newRow("address page") << 2
                                << QStringList{"edt_mask", "edt_gw", "edt_dns",  "btn1",  "btn11",
                                               "btn9",     "btn8",   "chk_dhcp", "edt_ip"};
}

// From the page's first field, Tab walks every control once and comes back.
void WizardKeyboardTest::tabReachesEveryControl() {
  QFETCH(int, page);
  QFETCH(QStringList, walk);
  qx740::test::AppDir dir;
  ModelBox box;
  qx740::RecordingPresenter presenter;
  Twifi_wizard wizard;
  wizard.btn11->setEnabled(true);
  QVERIFY(ShowActive(wizard));
  if (page >= 1) {
    ScanByKeyboard(wizard);
    wizard.cbb_wifi_ap_list->setCurrentIndex(0);
    QTest::mouseClick(wizard.btn4, Qt::LeftButton);
  }
  if (page == 2) QTest::mouseClick(wizard.btn6, Qt::LeftButton);
  QCOMPARE(wizard.pgc1->currentIndex(), page);
  QVERIFY(presenter.messages.isEmpty());

  QCOMPARE(TabWalk(static_cast<int>(walk.size())), walk);
}

void WizardKeyboardTest::escapeKeepsTheWizard_data() {
  QTest::addColumn<int>("page");
  QTest::newRow("scan page") << 0;
  QTest::newRow("password page") << 1;
  QTest::newRow("address page") << 2;
}

// Escape on any page, in any field: the wizard stays, with what was typed.
void WizardKeyboardTest::escapeKeepsTheWizard() {
  QFETCH(int, page);
  qx740::test::AppDir dir;
  ModelBox box;
  qx740::RecordingPresenter presenter;
  Twifi_wizard wizard;
  QVERIFY(ShowActive(wizard));
  ScanByKeyboard(wizard);
  wizard.cbb_wifi_ap_list->setCurrentIndex(0);
  if (page >= 1) {
    QTest::mouseClick(wizard.btn4, Qt::LeftButton);
    QTest::keyClicks(wizard.edt_password, QStringLiteral("pw"));
  }
  if (page == 2) {
    QTest::mouseClick(wizard.btn6, Qt::LeftButton);
    QTest::keyClicks(wizard.edt_ip, QStringLiteral("10.1.2.3"));
  }
  const QString ssid = wizard.edt_ssid->text();

  QTest::keyClick(Focused(), Qt::Key_Escape);
  QTest::keyClick(&wizard, Qt::Key_Escape);
  QVERIFY(wizard.isVisible());
  QCOMPARE(wizard.result(), 0);
  QCOMPARE(wizard.pgc1->currentIndex(), page);
  QCOMPARE(wizard.cbb_wifi_ap_list->currentIndex(), 0);
  QCOMPARE(wizard.edt_ssid->text(), ssid);
  QCOMPARE(wizard.edt_password->text(), page >= 1 ? QStringLiteral("pw") : QString());
  QCOMPARE(wizard.edt_ip->text(), page == 2 ? QStringLiteral("10.1.2.3") : QString());

  // The close box still ends it.
  wizard.close();
  QVERIFY(!wizard.isVisible());
}

// An Escape typed while the box scans waits, as every key does, and is
// handled once the scan has ended: the wizard stays, with the list.
void WizardKeyboardTest::escapeDuringAScanKeepsTheWizard() {
  qx740::test::AppDir dir;
  qx740::test::ScriptedBox box;
  box.AcceptAll();
  qx740::RecordingPresenter presenter;
  Twifi_wizard wizard;
  QVERIFY(ShowActive(wizard));
  box.onRequest = [&](const qx740::test::Request& request) {
    if (request.cmd != CMD_WIFI_GET_AP_LIST) return;
    QCoreApplication::postEvent(&wizard,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  };
  box.AnswerNext(CMD_WIFI_GET_AP_LIST, 0, "h\nm\tx\ts\te\tNetA\n");
  QTest::mouseClick(wizard.btn10, Qt::LeftButton);
  QTest::qWait(50);
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  QTest::qWait(50);
  QVERIFY(wizard.isVisible());
  QCOMPARE(wizard.result(), 0);
  QCOMPARE(wizard.cbb_wifi_ap_list->count(), 1);
}

QTEST_MAIN(WizardKeyboardTest)
#include "wizard_keyboard_test.moc"
