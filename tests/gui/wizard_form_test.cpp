// The wizard's window as created, and opening it from the main window.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>
#include <functional>

#include "gui/gui_test_support.h"
#include "gui/model_box.h"
#include "gui/wizard_fixture.h"
#include "tests/common/recording_presenter.h"
#include "ui/main/f_main.h"
#include "ui/support/messages.h"
#include "ui/wizard/f_wifi_wizard.h"

using namespace wizard_test;

namespace {

// Runs a step on the wizard as soon as it is up as the modal window; the
// event loop is polled on every pass, never timed.
class WhileModal : public QObject {
 public:
  // The object has to exist before the click that opens the wizard. That click returns only after
  // the wizard is closed, so the step can run only from a timer served by the wizard's own event
  // loop.
  explicit WhileModal(std::function<void(Twifi_wizard&)> step) : step_(std::move(step)) {
    connect(&poll_, &QTimer::timeout, this, &WhileModal::Check);
    poll_.start(0);
  }
  // Stays 0 if no wizard ever came up, in which case none of the step's checks ran; the tests
  // therefore compare it with 1.
  int runs = 0;

 private:
  void Check() {
    auto* wizard = qobject_cast<Twifi_wizard*>(QApplication::activeModalWidget());
    // With no modal window, or one of another type, the cast gives null and the timer simply tries
    // again on the next pass.
    if (wizard == nullptr || !wizard->isVisible()) return;
    // Stopped before the step runs, because a step that processes events would otherwise let the
    // timer enter Check again and run the step twice.
    poll_.stop();
    ++runs;
    step_(*wizard);
    // Closing ends the modal wait, so the test's click can return. A failed check inside the step
    // leaves only the step, so this line is still reached.
    wizard->close();
  }
  std::function<void(Twifi_wizard&)> step_;
  QTimer poll_;
};

// The state every fresh wizard starts in.
void VerifyFresh(const Twifi_wizard& wizard) {
  // A failed check here returns from this helper alone: the test is marked failed, but its caller
  // carries on.
  QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts2);
  QCOMPARE(wizard.cbb_wifi_ap_list->count(), 1);
  QCOMPARE(wizard.cbb_wifi_ap_list->currentIndex(), 0);
  QCOMPARE(wizard.cbb_wifi_ap_list->currentText(), QStringLiteral("Please Click scan button...."));
  QVERIFY(wizard.wifilist.isEmpty());
  QVERIFY(!wizard.check_save);
  QVERIFY(!wizard.chk_dhcp->isChecked());
  for (const QLineEdit* edit : wizard.findChildren<QLineEdit*>()) {
    // An editable combo box holds a line edit of its own, which shows the placeholder entry and so
    // is not empty.
    if (edit->parent() == wizard.cbb_wifi_ap_list) continue;  // the combo box's own edit
    QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));
  }
}

}  // namespace

// Qt Test runs each private slot as a test, filling the table from the slot of the same name
// ending in _data first. Every test builds its own wizard, so none depends on another's state.
class WizardFormTest : public QObject {
  Q_OBJECT

 private slots:
  void createdWithItsBuiltInTexts_data();
  void createdWithItsBuiltInTexts();
  void createdState();
  void eachOpeningStartsFresh();
};

void WizardFormTest::createdWithItsBuiltInTexts_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("text");
  const std::pair<const char*, const char*> texts[] = {
      {"lbl2", "WIFI configuration wizard"},
      {"lbl3", "Scan for nearby WIFI hotspots :"},
      {"btn10", "Scan"},
      {"lbl4", "Choose available WIFI :"},
      {"btn5", "Back"},
      {"btn4", "Next"},
      {"lbl_ssid", "SSID :"},
      {"lbl7", "MAC :"},
      {"lbl8", "Encryption :"},
      {"lbl10", "Signal :"},
      {"lbl6", "Please enter the wifi password:"},
      {"lbl11", "Note:\nIf the encryption method is OPEN,\nno password is required"},
      {"btn7", "Back"},
      {"btn6", "Next"},
      {"chk_dhcp", "Use DHCP to obtain an IP address"},
      {"lbl12", "IP Addr:"},
      {"lbl13", "Subnet mask:"},
      {"lbl14", "Gateway:"},
      {"lbl15", "DNS:"},
      {"btn1", "Modify network parameters"},
      {"btn11", "Restart the WIFI module"},
      {"btn9", "Back"},
      {"btn8", "Flish"},
  };
  // The object name doubles as the row's name, so a failure tells which widget is wrong.
  for (const auto& [name, text] : texts)
    QTest::newRow(name) << name << QString::fromUtf8(text);
}

void WizardFormTest::createdWithItsBuiltInTexts() {
  QFETCH(QString, name);
  QFETCH(QString, text);
  Twifi_wizard wizard;
  auto* widget = wizard.findChild<QWidget*>(name);
  QVERIFY(widget != nullptr);
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    QCOMPARE(label->text(), text);
    QCOMPARE(label->textFormat(), Qt::PlainText);
  } else {
    // QAbstractButton covers the push buttons and the check box alike; a widget that is neither
    // label nor button fails the next check.
    auto* button = qobject_cast<QAbstractButton*>(widget);
    QVERIFY(button != nullptr);
    QCOMPARE(button->text(), text);
  }
}

void WizardFormTest::createdState() {
  Twifi_wizard wizard;
  // Shown first, since isVisible is false for every child of a hidden window.
  QVERIFY(ShowWizard(wizard));
  VerifyFresh(wizard);
  QCOMPARE(wizard.windowTitle(), QStringLiteral("WIFI Wizard"));
  QCOMPARE(wizard.size(), QSize(437, 251));
  QVERIFY(wizard.isModal());

  // Header band with its label at the lower right.
  QCOMPARE(wizard.pnl_header->geometry(), QRect(0, 0, 437, 49));
  QCOMPARE(wizard.pnl_header->palette().color(QPalette::Window), QColor(0, 221, 55));
  QVERIFY(wizard.lbl2->font().bold());
  QCOMPARE(wizard.lbl2->palette().color(QPalette::WindowText),
           wizard.palette().color(QPalette::HighlightedText));
  const QRect title = wizard.lbl2->geometry();
  // The label's right edge must lie beyond 437 - 40 = 397 and its bottom edge beyond 49 - 15 = 34.
  QVERIFY(title.right() > 437 - 40 && title.bottom() > 49 - 15);

  // Three pages without tabs, each ending in a 38-pixel bar: back left, forward right.
  QVERIFY(!wizard.pgc1->tabBar()->isVisible());
  QCOMPARE(wizard.pgc1->count(), 3);
  const std::pair<QPushButton*, QPushButton*> bars[] = {
      {wizard.btn5, wizard.btn4}, {wizard.btn7, wizard.btn6}, {wizard.btn9, wizard.btn8}};
  for (int page = 0; page < 3; ++page) {
    // The page must be the current one, as buttons on the other pages count as not visible.
    wizard.pgc1->setCurrentIndex(page);
    const auto [back, forward] = bars[page];
    QCOMPARE(back->parentWidget(), forward->parentWidget());
    QCOMPARE(back->parentWidget()->height(), 38);
    // The point 38 pixels below the bar's top is its lower edge; at 251, the window's height, the
    // bar fills 213 to 250.
    QCOMPARE(back->parentWidget()->mapTo(&wizard, QPoint(0, 38)).y(), 251);
    const int middle = forward->parentWidget()->width() / 2;
    QVERIFY(forward->isVisible() && forward->geometry().left() > middle);
    if (back != wizard.btn5) QVERIFY(back->isVisible() && back->geometry().right() < middle);
  }
  QVERIFY(!wizard.btn5->isVisible());

  // Edits: what the box reported wears the tooltip colour; the password is masked.
  const QColor tooltip = QToolTip::palette().color(QPalette::Inactive, QPalette::ToolTipBase);
  for (const QLineEdit* edit :
       {wizard.edt_ssid, wizard.edt_mac, wizard.edt_encry, wizard.edt_signal}) {
    QCOMPARE(edit->palette().color(QPalette::Base), tooltip);
  }
  // The network name can be edited although it shares the colour of the three read-only fields.
  QVERIFY(!wizard.edt_ssid->isReadOnly());
  QVERIFY(wizard.edt_mac->isReadOnly() && wizard.edt_encry->isReadOnly() &&
          wizard.edt_signal->isReadOnly());
  QCOMPARE(wizard.edt_password->echoMode(), QLineEdit::Password);
  QCOMPARE(wizard.edt_dns->toolTip(),
           QStringLiteral("If you don\u2019t know how to enter, just enter the same gateway "
                          "address directly."));
  QVERIFY(wizard.cbb_wifi_ap_list->isEditable());
}

void WizardFormTest::eachOpeningStartsFresh() {
  qx740::test::AppDir dir;
  qx740::RecordingPresenter messages;
  qx740::BoxConfig config;
  // A first line, then one line of five tab-separated fields: the scan yields a single entry,
  // chosen below as index 0.
  config.apList = "h\nm\tx\ts\te\tNetA\n";
  const qx740::test::ModelBox box(config);
  Tmain window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  window.move(20, 30);  // away from the screen's centre, where a lone dialog would go
  window.lbl7Click();   // the main window in Chinese; the wizard stays English
  window.pgc1->setCurrentWidget(window.ts2);

  // Becomes null by itself when the wizard is destroyed, so the release can be checked without
  // touching a dead object.
  QPointer<Twifi_wizard> first;
  WhileModal useIt([&](Twifi_wizard& wizard) {
    first = &wizard;
    QCOMPARE(wifi_wizard, &wizard);
    // Without a parent, Qt would not centre the dialog on the main window, so the position checked
    // next must come from the code that opens it.
    QVERIFY(wizard.parent() == nullptr);
    QCOMPARE(wizard.btn4->text(), QStringLiteral("Next"));
    const QPoint offset = wizard.frameGeometry().center() - window.frameGeometry().center();
    // Adds the horizontal and vertical distances, leaving room for rounding: an offset of (1, -1)
    // gives 2 and passes, (2, 1) gives 3 and fails.
    QVERIFY2(offset.manhattanLength() <= 2, "centred on the main window");
    VerifyFresh(wizard);
    QVERIFY(Scan(wizard));
    wizard.cbb_wifi_ap_list->setCurrentIndex(0);
    // From here the step leaves traces on the later pages, a password and a ticked DHCP box, which
    // the second opening must not show.
    Press(wizard.btn4);
    wizard.edt_password->setText(QStringLiteral("pw"));
    wizard.chk_dhcp->setChecked(true);
  });
  Press(window.btn2);
  QCOMPARE(useIt.runs, 1);
  QVERIFY2(first.isNull(), "the closed wizard is released");
  QCOMPARE(wifi_wizard, nullptr);

  // A new object is needed, as the first one stopped its timer after its single run.
  WhileModal lookAgain([&](Twifi_wizard& wizard) { VerifyFresh(wizard); });
  Press(window.btn2);
  QCOMPARE(lookAgain.runs, 1);
  QCOMPARE(messages.Texts(), QStringList{});
  QCOMPARE(box.Requests().size(), size_t{1});  // the one scan; closing applied nothing
}

QTEST_MAIN(WizardFormTest)
#include "wizard_form_test.moc"
