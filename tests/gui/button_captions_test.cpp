// Every caption of the main window's buttons, in both languages at scale 1,
// keeps room on both sides inside its button (the printer button's English
// caption once filled it edge to edge), and the device list's buttons do
// not overlap.

#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "gui_test_support.h"
#include "ui/main/f_main.h"

using qx740::test::AppDir;

class ButtonCaptionsTest : public QObject {
  Q_OBJECT

 private slots:
  void captionsKeepRoom_data();
  void captionsKeepRoom();
};

void ButtonCaptionsTest::captionsKeepRoom_data() {
  QTest::addColumn<QByteArray>("language");
  QTest::newRow("Chinese") << QByteArray("CHS");
  QTest::newRow("English") << QByteArray("ENG");
}

void ButtonCaptionsTest::captionsKeepRoom() {
  QFETCH(QByteArray, language);
  AppDir dir;
  dir.WriteConfig("[SYSTEM]\nLANGUAGE=" + language + "\nREMOTE=1\n");
  Tmain window;
  window.pgc1->setCurrentWidget(window.ts1);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  constexpr int kRoom = 8;  // on each side
  for (const QPushButton* button : window.findChildren<QPushButton*>()) {
    const int caption = button->fontMetrics().horizontalAdvance(button->text());
    QVERIFY2(caption + 2 * kRoom <= button->width(),
             qPrintable(QStringLiteral("%1: caption %2 in %3")
                            .arg(button->objectName())
                            .arg(caption)
                            .arg(button->width())));
  }
  QVERIFY(window.btn_restart->geometry().right() < window.btn6->geometry().left());
  QVERIFY(window.btn6->geometry().right() < window.btn_next1->geometry().left());
  QVERIFY(window.btn_next1->geometry().right() < window.pnl1->width());
}

QTEST_MAIN(ButtonCaptionsTest)
#include "button_captions_test.moc"
