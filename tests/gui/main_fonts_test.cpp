// The window's font: every control of the window shows it, text editors lay
// their text out in it, and making the window leaves the application's own
// font (that of message boxes and menus) as it was.

#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QtTest>

#include "gui_test_support.h"
#include "ui/main/f_main.h"

using qx740::test::AppDir;

class MainFontsTest : public QObject {
  Q_OBJECT

 private slots:
  void controlsShowTheWindowFont_data();
  void controlsShowTheWindowFont();
  void applicationFontStaysItsOwn();
};

void MainFontsTest::controlsShowTheWindowFont_data() {
  QTest::addColumn<QByteArray>("config");
  QTest::newRow("chinese") << QByteArray("[SYSTEM]\nLANGUAGE=CHS\nREMOTE=1\n");
  QTest::newRow("english") << QByteArray("[SYSTEM]\nLANGUAGE=ENG\n");
}

void MainFontsTest::controlsShowTheWindowFont() {
  QFETCH(QByteArray, config);
  AppDir dir;
  dir.WriteConfig(config);
  Tmain window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));

  const QFont font = window.font();
  QCOMPARE(font.pointSize(), 8);
  for (QWidget* control : window.findChildren<QWidget*>()) {
    if (control->isWindow()) continue;  // pop-ups: applicationFontStaysItsOwn
    QVERIFY2(control->font() == font, qPrintable(control->objectName()));
  }
  for (QPlainTextEdit* editor : {window.mmo1, window.mmo_ServerURL}) {
    QCOMPARE(editor->document()->defaultFont(), font);
  }
}

void MainFontsTest::applicationFontStaysItsOwn() {
  AppDir dir;
  const QFont before = QApplication::font();
  {
    Tmain window;
    QCOMPARE(QApplication::font(), before);
    QVERIFY(window.font() != before);
    // The menu, a window of its own, wears the window's font, not the
    // desktop's larger one.
    QCOMPARE(window.pm1->font(), window.font());
  }
  QCOMPARE(QApplication::font(), before);
}

QTEST_MAIN(MainFontsTest)
#include "main_fonts_test.moc"
