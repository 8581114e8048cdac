// The window and its dialogs on the screen's available area, whatever the
// screen and the scale (CTest runs this at scale 1 and 2 on the offscreen
// platform's 800 x 600 screen): placed inside it, the window no smaller
// than its controls need where the screen allows it, and the file dialog
// never larger than the screen.

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include "gui_test_support.h"
#include "ui/main/f_main.h"
#include "ui/main/firmware_upload.h"
#include "ui/wizard/f_wifi_wizard.h"

using qx740::test::AppDir;

namespace {

QRect Area(const QWidget& window) {
  return window.screen()->availableGeometry();
}

QString Describe(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

class WindowOnScreenTest : public QObject {
  Q_OBJECT

 private slots:
  void windowInsideTheScreen();
  void minimumSizeShowsTheControls();
  void wizardInsideTheScreen();
  void fileDialogInsideTheScreen();
};

void WindowOnScreenTest::windowInsideTheScreen() {
  AppDir dir;
  Tmain window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QVERIFY2(Area(window).contains(window.frameGeometry()),
           qPrintable(Describe(window.frameGeometry()) + " outside " + Describe(Area(window))));
}

// The design size (598 x 368) shows every control; a screen too small for
// it bounds the minimum instead.
void WindowOnScreenTest::minimumSizeShowsTheControls() {
  AppDir dir;
  Tmain window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const QSize frame = window.frameGeometry().size() - window.geometry().size();
  QCOMPARE(window.minimumSize(), QSize(598, 368).boundedTo(Area(window).size() - frame));
  window.resize(420, 300);
  QCOMPARE(window.size(), window.minimumSize().expandedTo(QSize(420, 300)));
  // The language switch can be seen at any size the screen allows.
  for (const QLabel* label : {window.lbl7, window.lbl8, window.lbl9})
    QVERIFY2(window.rect().contains(label->geometry()), qPrintable(label->objectName()));
  if (window.width() >= 598) {
    QVERIFY(window.rect().contains(
        window.btn_upload->mapTo(&window, window.btn_upload->rect().bottomRight())));
  }
}

void WindowOnScreenTest::wizardInsideTheScreen() {
  AppDir dir;
  Tmain window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.move(Area(window).right() - 100, Area(window).bottom() - 100);  // dragged to a corner
  Twifi_wizard wizard(&window);
  wizard.show();
  QVERIFY(QTest::qWaitForWindowExposed(&wizard));
  QVERIFY2(Area(wizard).contains(wizard.frameGeometry()),
           qPrintable(Describe(wizard.frameGeometry()) + " outside " + Describe(Area(wizard))));
}

void WindowOnScreenTest::fileDialogInsideTheScreen() {
  AppDir dir;
  Tmain window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QRect shown;
  QRect area;
  QTimer::singleShot(300, &window, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      shown = dialog->frameGeometry();
      area = Area(*dialog);
      dialog->reject();
    }
  });
  QCOMPARE(qx740::ChooseFirmwareFile(&window), QString());
  QVERIFY(!shown.isNull());
  QVERIFY2(area.contains(shown), qPrintable(Describe(shown) + " outside " + Describe(area)));
}

QTEST_MAIN(WindowOnScreenTest)
#include "window_on_screen_test.moc"
