// The wizard's smaller faults: a typed name that the scan did not list (a
// hidden network) goes on to the password page, access points of one name
// are told apart by channel and signal in the drop-down, a scan says
// "Scanning…" while the box works, and the wizard opens centred on the
// main window.

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "gui_test_support.h"
#include "model_box.h"
#include "scripted_box.h"
#include "tests/common/recording_presenter.h"
#include "ui/main/f_main.h"
#include "ui/support/messages.h"
#include "ui/wizard/f_wifi_wizard.h"
#include "wizard_fixture.h"

using qx740::test::AppDir;
using qx740::test::ModelBox;
using qx740::test::ScriptedBox;

class WizardRoughEdgesTest : public QObject {
  Q_OBJECT

 private slots:
  void hiddenNetworkByName();
  void sameNamesToldApart();
  void scanSaysScanning();
  void opensCentredOnTheWindow();
};

void WizardRoughEdgesTest::hiddenNetworkByName() {
  AppDir dir;
  ModelBox box;
  qx740::RecordingPresenter presenter;
  Twifi_wizard wizard;
  QVERIFY(wizard_test::ShowWizard(wizard));
  QVERIFY(wizard_test::Scan(wizard));
  QTest::keyClicks(wizard.cbb_wifi_ap_list->lineEdit(), QStringLiteral("Hidden-3F"));
  wizard_test::Press(wizard.btn4);

  QCOMPARE(presenter.Texts(), QStringList());
  QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts3);
  QCOMPARE(wizard.edt_ssid->text(), QStringLiteral("Hidden-3F"));
  QCOMPARE(wizard.edt_mac->text(), QString());
  wizard.edt_password->setText(QStringLiteral("pw-hidden"));
  wizard_test::Press(wizard.btn6);
  QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts4);
  QCOMPARE(box.Box().Wifi().ssid, std::string("Hidden-3F"));

  // A typed name that the scan listed stands for that entry.
  wizard_test::Press(wizard.btn9);
  wizard_test::Press(wizard.btn7);
  wizard.cbb_wifi_ap_list->setCurrentIndex(-1);
  wizard.cbb_wifi_ap_list->lineEdit()->clear();
  QTest::keyClicks(wizard.cbb_wifi_ap_list->lineEdit(), QStringLiteral("Guest"));
  wizard_test::Press(wizard.btn4);
  QCOMPARE(wizard.edt_ssid->text(), QStringLiteral("Guest"));
  QCOMPARE(wizard.edt_encry->text(), QStringLiteral("OPEN"));
}

// The box model lists "Office-5F" twice, on channels 6 and 11: the two
// rows of the drop-down must not look alike.
void WizardRoughEdgesTest::sameNamesToldApart() {
  AppDir dir;
  ModelBox box;
  qx740::RecordingPresenter presenter;
  Twifi_wizard wizard;
  QVERIFY(wizard_test::ShowWizard(wizard));
  wizard_test::Press(wizard.btn10);
  QAbstractItemView* view = wizard.cbb_wifi_ap_list->view();
  QTRY_VERIFY(view->isVisible());
  QCOMPARE(wizard.cbb_wifi_ap_list->itemText(0), QStringLiteral("Office-5F"));
  QCOMPARE(wizard.cbb_wifi_ap_list->itemText(1), QStringLiteral("Office-5F"));
  const QImage drawn = view->viewport()->grab().toImage();
  const QRect first = view->visualRect(view->model()->index(0, 0));
  const QRect second = view->visualRect(view->model()->index(1, 0));
  QVERIFY(drawn.copy(first) != drawn.copy(second));
  wizard.cbb_wifi_ap_list->hidePopup();
}

void WizardRoughEdgesTest::scanSaysScanning() {
  AppDir dir;
  ScriptedBox box;
  box.AcceptAll();
  QString shownWhileScanning;
  qx740::RecordingPresenter presenter;
  Twifi_wizard wizard;
  box.onRequest = [&](const qx740::test::Request& request) {
    if (request.cmd == CMD_WIFI_GET_AP_LIST)
      shownWhileScanning = wizard.cbb_wifi_ap_list->currentText();
  };
  QVERIFY(wizard_test::ShowWizard(wizard));
  QVERIFY(wizard_test::Scan(wizard, box, 0, "h\nm\tx\ts\te\tNetA\n"));
  QCOMPARE(shownWhileScanning, QStringLiteral("Scanning\u2026"));
  QCOMPARE(wizard.cbb_wifi_ap_list->currentText(), QString());

  // A failed scan gives the box back its text.
  wizard.cbb_wifi_ap_list->setCurrentIndex(0);
  QVERIFY(!wizard_test::Scan(wizard, box, -1, ""));
  QCOMPARE(wizard.cbb_wifi_ap_list->currentText(), QStringLiteral("NetA"));
}

void WizardRoughEdgesTest::opensCentredOnTheWindow() {
  AppDir dir;
  Tmain window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.move(window.x() + 37, window.y() + 23);
  QTest::qWait(50);
  Twifi_wizard wizard(&window);
  QVERIFY(wizard_test::ShowWizard(wizard));
  QTest::qWait(200);  // the window manager tells the frame's size after mapping
  // Its completer's drop-down wears its font, the window's.
  QCOMPARE(wizard.cbb_wifi_ap_list->completer()->popup()->font(), window.font());
  const QPoint offset = wizard.frameGeometry().center() - window.frameGeometry().center();
  QVERIFY2(offset.manhattanLength() <= 4,
           qPrintable(QStringLiteral("off by %1,%2").arg(offset.x()).arg(offset.y())));
}

QTEST_MAIN(WizardRoughEdgesTest)
#include "wizard_rough_edges_test.moc"
