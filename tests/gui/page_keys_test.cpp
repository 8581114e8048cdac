// The keys that turn the pages of a tab widget (Ctrl+Tab, Ctrl+Shift+Tab,
// Ctrl+PgUp, Ctrl+PgDn) on the main window and the WiFi wizard, from a
// control of the page or from the tab bar, and the tab bar's own arrow keys
// and wheel: the main window's keys skip a hidden page, the wizard's keys
// move nowhere.

#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QWheelEvent>
#include <QtTest>

#include "gui_test_support.h"
#include "ui/main/f_main.h"
#include "ui/wizard/f_wifi_wizard.h"

using qx740::test::AppDir;

namespace {

struct PageKey {
  const char* name;
  int key;
  Qt::KeyboardModifiers modifiers;
  int step;  // +1 to the next page, -1 to the one before
};

const PageKey kPageKeys[] = {
    {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, 1},
    {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, -1},
    {"Ctrl+PgDn", Qt::Key_PageDown, Qt::ControlModifier, 1},
    {"Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier, -1},
};

// In the key column: the mouse wheel turned down by one notch.
constexpr int kWheelDown = -1;

// The tab bar, or the named control.
QWidget* FocusTarget(QTabWidget* tabs, QWidget* form, const QString& focus) {
  if (focus == QLatin1String("tab bar")) return tabs->tabBar();
  return form->findChild<QWidget*>(focus);
}

}  // namespace

class PageKeysTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { Tmain::SetAnnouncePortForTesting(0); }
  void keysTurnOnlyChoosablePages_data();
  void keysTurnOnlyChoosablePages();
};

void PageKeysTest::keysTurnOnlyChoosablePages_data() {
  QTest::addColumn<bool>("wizard");
  QTest::addColumn<bool>("remote");  // REMOTE in config.ini (main window)
  QTest::addColumn<int>("key");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::addColumn<int>("from");
  QTest::addColumn<QString>("focus");
  QTest::addColumn<int>("to");

  for (const PageKey& k : kPageKeys) {
    // Main window: from "Firmware update" forwards, from "Device List"
    // backwards; the "Remote printing" page only when it is shown.
    const int from = k.step > 0 ? 2 : 0;
    const QString controls[] = {QStringLiteral("tab bar"),
                                QString::fromLatin1(k.step > 0 ? "btn4" : "btn6")};
    for (const QString& focus : controls) {
      for (const bool remote : {false, true}) {
        const int to = remote ? 3 : (k.step > 0 ? 0 : 2);
        QTest::addRow("main, %s on %s, remote %s", k.name, qPrintable(focus),
                      remote ? "shown" : "hidden")
            << false << remote << k.key << k.modifiers << from << focus << to;
      }
    }
    // Wizard: whichever page and control, only the buttons turn pages.
    const char* const wizardControls[][2] = {
        {"cbb_wifi_ap_list", "btn4"}, {"edt_password", "btn6"}, {"edt_ip", "btn8"}};
    for (int page = 0; page < 3; ++page) {
      for (const char* focus : wizardControls[page]) {
        QTest::addRow("wizard, %s on %s", k.name, focus)
            << true << false << k.key << k.modifiers << page << QString::fromLatin1(focus) << page;
      }
    }
  }
  // The tab bar's own arrow keys and wheel do not reach a hidden page either.
  QTest::newRow("main, Right on the tab bar before a hidden page")
      << false << false << int{Qt::Key_Right} << Qt::KeyboardModifiers() << 2 << "tab bar" << 2;
  QTest::newRow("main, Right on the tab bar before a shown page")
      << false << true << int{Qt::Key_Right} << Qt::KeyboardModifiers() << 2 << "tab bar" << 3;
  QTest::newRow("main, Left on the tab bar")
      << false << false << int{Qt::Key_Left} << Qt::KeyboardModifiers() << 2 << "tab bar" << 1;
  QTest::newRow("main, wheel down on the tab bar before a hidden page")
      << false << false << kWheelDown << Qt::KeyboardModifiers() << 2 << "tab bar" << 2;
}

void PageKeysTest::keysTurnOnlyChoosablePages() {
  QFETCH(bool, wizard);
  QFETCH(bool, remote);
  QFETCH(int, key);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  QFETCH(int, from);
  QFETCH(QString, focus);
  QFETCH(int, to);
  AppDir dir;
  if (remote) dir.WriteConfig("[SYSTEM]\r\nREMOTE=1\r\n");
  Tmain window;
  Twifi_wizard dialog(&window);
  QWidget* form = wizard ? static_cast<QWidget*>(&dialog) : &window;
  QTabWidget* tabs = wizard ? dialog.pgc1 : window.pgc1;
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form));
  tabs->setCurrentIndex(from);
  QWidget* target = FocusTarget(tabs, form, focus);
  QVERIFY2(target != nullptr, qPrintable(focus));
  QVERIFY(target->isVisible());
  target->setFocus();

  if (key == kWheelDown) {
    const QPointF at = QRectF(target->rect()).center();
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
  } else {
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
  }

  QCOMPARE(tabs->currentIndex(), to);
}

QTEST_MAIN(PageKeysTest)
#include "page_keys_test.moc"
