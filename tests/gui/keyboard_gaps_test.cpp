// The main window from the keyboard alone: the language switch and the log
// pane have keys (named in their tooltips), Enter presses the focused
// button, Delete removes a firmware row, Shift+F10 opens the device list's
// menu, and the tab bar and an empty list show that they have the focus.

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include "firmware_fixture.h"
#include "gui_test_support.h"
#include "model_box.h"
#include "tests/common/recording_presenter.h"
#include "ui/main/f_main.h"
#include "ui/main/status_panels.h"
#include "ui/support/messages.h"

using qx740::test::AppDir;
using qx740::test::ModelBox;

namespace {

bool ShowActive(QWidget& window) {
  window.show();
  QApplication::setActiveWindow(&window);
  return QTest::qWaitForWindowActive(&window);
}

QImage Picture(QWidget* widget) {
  return widget->grab().toImage();
}

}  // namespace

class KeyboardGapsTest : public QObject {
  Q_OBJECT

 private slots:
  void languageKeys_data();
  void languageKeys();
  void logPaneKey();
  void enterPressesTheFocusedButton_data();
  void enterPressesTheFocusedButton();
  void deleteKeyRemovesTheFirmwareRow();
  void shiftF10OpensTheDeviceMenu();
  void focusIsSeen_data();
  void focusIsSeen();
};

void KeyboardGapsTest::languageKeys_data() {
  QTest::addColumn<QString>("start");
  QTest::addColumn<int>("key");
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("language");
  QTest::newRow("to English") << "CHS" << int{Qt::Key_E} << "lbl9"
                              << "ENG";
  QTest::newRow("to Chinese") << "ENG" << int{Qt::Key_C} << "lbl7"
                              << "CHS";
}

void KeyboardGapsTest::languageKeys() {
  QFETCH(QString, start);
  QFETCH(int, key);
  QFETCH(QString, label);
  QFETCH(QString, language);
  AppDir dir;
  dir.WriteConfig("[SYSTEM]\nLANGUAGE=" + start.toLatin1() + "\n");
  Tmain window;
  QVERIFY(ShowActive(window));
  QTest::keyClick(window.edt_ip, static_cast<Qt::Key>(key),
                  Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(window.Language, language);
  QCOMPARE(dir.ConfigValue("LANGUAGE"), language);
  const QString tip = window.findChild<QLabel*>(label)->toolTip();
  QVERIFY2(
      tip.contains(QKeySequence(Qt::CTRL | Qt::SHIFT | key).toString(QKeySequence::NativeText)),
      qPrintable(tip));
}

void KeyboardGapsTest::logPaneKey() {
  AppDir dir;
  Tmain window;
  QVERIFY(ShowActive(window));
  QVERIFY(window.stat1->toolTip().contains("Ctrl+Shift+L"));
  QTest::keyClick(window.edt_ip, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(window.pgc1->currentWidget(), window.ts1);
  QVERIFY(window.mmo1->isVisible());
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window.mmo1));
  QTest::keyClick(window.mmo1, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
  QVERIFY(window.mmo1->isHidden());
}

void KeyboardGapsTest::enterPressesTheFocusedButton_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("page");
  for (const char* name : {"btn_restart", "btn6", "btn_next1"})
    QTest::newRow(name) << name << 0;
  for (const char* name : {"btn1"})
    QTest::newRow(name) << name << 1;
  for (const char* name : {"btn5", "btn_upload"})
    QTest::newRow(name) << name << 2;
}

void KeyboardGapsTest::enterPressesTheFocusedButton() {
  QFETCH(QString, button);
  QFETCH(int, page);
  AppDir dir;
  ModelBox box;
  qx740::RecordingPresenter presenter;
  Tmain window;
  window.pgc1->setCurrentIndex(page);
  QVERIFY(ShowActive(window));
  auto* pressed = window.findChild<QPushButton*>(button);
  QVERIFY(pressed != nullptr);
  QSignalSpy clicks(pressed, &QPushButton::clicked);
  pressed->setFocus(Qt::TabFocusReason);
  QTest::keyClick(pressed, Qt::Key_Return);
  QTest::keyClick(pressed, Qt::Key_Enter);
  QCOMPARE(clicks.size(), 2);
}

void KeyboardGapsTest::deleteKeyRemovesTheFirmwareRow() {
  AppDir dir;
  firmware_test::Files files;
  Tmain window;
  QVERIFY(firmware_test::ShowOnPage(window, window.ts3));
  firmware_test::List(window, files.Make("a.bin", "aaaa"));
  firmware_test::List(window, files.Make("b.bin", "bb"));
  QApplication::setActiveWindow(&window);
  QVERIFY(QTest::qWaitForWindowActive(&window));
  window.lv_files->setFocus();
  window.lv_files->setCurrentItem(window.lv_files->topLevelItem(0));
  QTest::keyClick(window.lv_files, Qt::Key_Delete);
  QCOMPARE(window.lv_files->topLevelItemCount(), 1);
  QCOMPARE(window.lv_files->topLevelItem(0)->text(0), QStringLiteral("b.bin"));
}

void KeyboardGapsTest::shiftF10OpensTheDeviceMenu() {
  AppDir dir;
  Tmain window;
  window.pgc1->setCurrentWidget(window.ts1);
  QVERIFY(ShowActive(window));
  window.lv_device->setFocus();
  QTest::keyClick(window.lv_device, Qt::Key_F10, Qt::ShiftModifier);
  QTRY_VERIFY(window.pm1->isVisible());
  // Opened with no row selected: Restart is disabled, Refresh is not.
  QVERIFY(!window.Restart1->isEnabled());
  QVERIFY(window.FRefresh1->isEnabled());
  window.pm1->hide();
}

void KeyboardGapsTest::focusIsSeen_data() {
  QTest::addColumn<QString>("what");
  QTest::newRow("tab bar") << "tabs";
  QTest::newRow("empty device list") << "lv_device";
  QTest::newRow("empty firmware list") << "lv_files";
}

// The focused control looks different from itself without the focus.
void KeyboardGapsTest::focusIsSeen() {
  QFETCH(QString, what);
  AppDir dir;
  Tmain window;
  QVERIFY(ShowActive(window));
  QWidget* target = what == QLatin1String("tabs") ? static_cast<QWidget*>(window.pgc1->tabBar())
                                                  : window.findChild<QTreeWidget*>(what);
  QVERIFY(target != nullptr);
  if (target != window.pgc1->tabBar()) window.pgc1->setCurrentWidget(target->parentWidget());
  window.edt_ip->setFocus(Qt::TabFocusReason);
  QTest::qWait(20);
  const QImage without = Picture(target);
  // Tab until the control has the focus, as the operator would.
  for (int i = 0; i < 40 && !target->hasFocus(); ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QVERIFY(target->hasFocus());
  QTRY_VERIFY2(Picture(target) != without, "no mark of the focus");
}

QTEST_MAIN(KeyboardGapsTest)
#include "keyboard_gaps_test.moc"
