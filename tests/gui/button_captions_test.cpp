// Every caption of the main window's buttons, in both languages, keeps room
// on both sides inside its button (the printer button's English caption
// once filled it edge to edge), and the device list's buttons do not
// overlap. Every label, check box and button of the window and of the
// wizard's three pages shows its whole text in both languages. The test
// runs at scale 1 and again at scale 1.5 (on a screen of 1920 x 1080).

#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include <QCheckBox>
#include <QLabel>

#include "gui_test_support.h"
#include "ui/main/f_main.h"
#include "ui/wizard/f_wifi_wizard.h"

using qx740::test::AppDir;

class ButtonCaptionsTest : public QObject {
  Q_OBJECT

 private slots:
  void captionsKeepRoom_data();
  void captionsKeepRoom();
  void everyTextFits_data();
  void everyTextFits();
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

void ButtonCaptionsTest::everyTextFits_data() {
  captionsKeepRoom_data();
}

namespace {

// The controls of root whose text is cut: a label or check box smaller than
// its text needs, a button whose caption touches its edges.
QStringList Clipped(QWidget* root) {
  QStringList clipped;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(root)) continue;
    QSize needed;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (label->text().isEmpty()) continue;
      needed = label->sizeHint();
    } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
      // Its indicator may stand out of a design height that holds the text.
      needed = QSize(check->sizeHint().width(), check->fontMetrics().height());
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
      needed = QSize(button->fontMetrics().horizontalAdvance(button->text()) + 2 * 4,
                     button->fontMetrics().height());
    } else {
      continue;
    }
    if (needed.width() > widget->width() || needed.height() > widget->height()) {
      clipped << QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
                     .arg(widget->objectName(), widget->property("text").toString())
                     .arg(needed.width())
                     .arg(needed.height())
                     .arg(widget->width())
                     .arg(widget->height());
    }
  }
  return clipped;
}

}  // namespace

void ButtonCaptionsTest::everyTextFits() {
  QFETCH(QByteArray, language);
  AppDir dir;
  dir.WriteConfig("[SYSTEM]\nLANGUAGE=" + language + "\nREMOTE=1\n");
  Tmain window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QStringList clipped;
  for (QWidget* page : {window.ts1, window.ts2, window.ts3, window.ts4}) {
    window.pgc1->setCurrentWidget(page);
    clipped << Clipped(page);
  }
  Twifi_wizard wizard(&window);
  wizard.show();
  QVERIFY(QTest::qWaitForWindowExposed(&wizard));
  for (QWidget* page : {wizard.ts2, wizard.ts3, wizard.ts4}) {
    wizard.pgc1->setCurrentWidget(page);
    clipped << Clipped(&wizard);
  }
  QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u'\n')));
}

QTEST_MAIN(ButtonCaptionsTest)
#include "button_captions_test.moc"
