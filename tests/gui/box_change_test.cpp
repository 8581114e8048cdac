// The box the window talks to: the status bar names it, the log pane notes
// each change, and a command that changes a box asks first when the box on
// USB is no longer the one the last command went to.

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <functional>
#include <memory>
#include <vector>

#include "firmware_fixture.h"
#include "gui_test_support.h"
#include "model_backend.h"
#include "protocol/link.h"
#include "protocol/records.h"
#include "tests/common/recording_presenter.h"
#include "ui/main/f_main.h"
#include "ui/main/status_panels.h"
#include "ui/support/messages.h"
#include "ui/wizard/f_wifi_wizard.h"
#include "usb/backend.h"

using qx740::test::AppDir;
using qx740::test::ModelBackend;

namespace {

// One command that changes a box, as the operator gives it.
using Operation = std::function<void(Tmain&)>;

void FillAddresses(const std::vector<QLineEdit*>& edits) {
  const char* texts[] = {"192.168.5.20", "255.255.255.0", "192.168.5.1", "192.168.5.1"};
  for (size_t i = 0; i < edits.size(); ++i)
    edits[i]->setText(QString::fromLatin1(texts[i]));
}

// The wizard as its opener makes it, on its address page.
void InWizard(Tmain& window, const std::function<void(Twifi_wizard&)>& step) {
  Twifi_wizard wizard(&window);
  FillAddresses({wizard.edt_ip, wizard.edt_mask, wizard.edt_gw, wizard.edt_dns});
  wizard.btn11->setEnabled(true);
  step(wizard);
}

struct Rig {
  AppDir dir;
  ModelBackend boxes{{"BOXA", "BOXB"}};
  qx740::ScopedBackendTable table{{&boxes}};
  std::unique_ptr<Tmain> window = std::make_unique<Tmain>();
  qx740::RecordingPresenter presenter;

  Rig() { qx740::SetCommandLink(window.get()); }
  ~Rig() { qx740::SetCommandLink(nullptr); }

  // A query to BOXA, then BOXA leaves and the search finds BOXB.
  void LastCommandToFirstThenSecondFound() {
    window->tmr1Timer();
    QTest::mouseClick(window->btn6, Qt::LeftButton);  // Version
    boxes.At(1).received.clear();
    boxes.At(0).received.clear();
    boxes.At(0).present = false;
    window->tmr1Timer();
    presenter.messages.clear();
  }
  QList<qx740::MessageRequest> Questions() const {
    QList<qx740::MessageRequest> asked;
    for (const auto& message : presenter.messages) {
      if (message.kind == 2) asked << message;
    }
    return asked;
  }
};

}  // namespace

Q_DECLARE_METATYPE(Operation)

class BoxChangeTest : public QObject {
  Q_OBJECT

 private slots:
  void statusBarNamesTheBox();
  void logPaneNotesEveryChange();
  void changingCommandAsksFirst_data();
  void changingCommandAsksFirst();
  void sameBoxAsksNothing();
};

void BoxChangeTest::statusBarNamesTheBox() {
  Rig rig;
  rig.window->tmr1Timer();
  QCOMPARE(rig.window->stat1->PanelText(0), QStringLiteral("USB"));
  QCOMPARE(rig.window->stat1->PanelText(1), QStringLiteral("BOXA"));
  QCOMPARE(rig.window->stat1->PanelToolTip(1), QStringLiteral("model#vid_0525&pid_a4a8#BOXA"));
  QCOMPARE(rig.window->stat1->PanelToolTip(0), QStringLiteral("model#vid_0525&pid_a4a8#BOXA"));

  rig.boxes.At(0).present = false;
  rig.window->tmr1Timer();
  QCOMPARE(rig.window->stat1->PanelText(1), QStringLiteral("BOXB"));

  rig.boxes.At(1).present = false;
  rig.window->tmr1Timer();
  QCOMPARE(rig.window->stat1->PanelText(0), QString());
  QCOMPARE(rig.window->stat1->PanelText(1), QString());
  QCOMPARE(rig.window->stat1->PanelToolTip(1), QString());
}

// A box that leaves and returns (a restart) is no change; another box found
// in its place is, whether or not the link was empty between.
void BoxChangeTest::logPaneNotesEveryChange() {
  Rig rig;
  for (int tick = 0; tick < 3; ++tick)
    rig.window->tmr1Timer();
  rig.boxes.At(0).present = false;
  rig.boxes.At(1).present = false;
  rig.window->tmr1Timer();
  rig.boxes.At(0).present = true;
  rig.window->tmr1Timer();  // BOXA back: no line
  QCOMPARE(rig.window->mmo1->toPlainText(), QString());

  rig.boxes.At(0).present = false;
  rig.boxes.At(1).present = true;
  rig.window->tmr1Timer();
  rig.boxes.At(1).present = false;
  rig.window->tmr1Timer();
  rig.boxes.At(0).present = true;
  rig.window->tmr1Timer();
  QCOMPARE(rig.window->mmo1->toPlainText().split(u'\n'),
           QStringList({"USB: the box on the link is now BOXB (model#vid_0525&pid_a4a8#BOXB), no "
                        "longer BOXA",
                        "USB: the box on the link is now BOXA (model#vid_0525&pid_a4a8#BOXA), no "
                        "longer BOXB"}));
}

void BoxChangeTest::changingCommandAsksFirst_data() {
  QTest::addColumn<Operation>("operation");
  QTest::addColumn<int>("command");

  QTest::newRow("wired Apply") << Operation([](Tmain& window) {
    FillAddresses({window.edt_ip, window.edt_mask, window.edt_gw, window.edt_dns});
    QTest::mouseClick(window.btn1, Qt::LeftButton);
  }) << int{CMD_SET_ETH0};
  QTest::newRow("Restart button") << Operation([](Tmain& window) {
    QTest::mouseClick(window.btn_restart, Qt::LeftButton);
  }) << int{CMD_RESTART};
  QTest::newRow("Restart menu item")
      << Operation([](Tmain& window) { window.Restart1->trigger(); }) << int{CMD_RESTART};
  QTest::newRow("remote Apply") << Operation([](Tmain& window) {
    QTest::mouseClick(window.btn_SetPar, Qt::LeftButton);
  }) << int{CMD_MQTT_SET_PAR};
  QTest::newRow("firmware upload") << Operation([](Tmain& window) {
    firmware_test::Files files;
    firmware_test::List(window, files.Make("fw.bin", QByteArray(3000, 'x')));
    FIRMWARE_UPLOAD(window);
  }) << int{CMD_UPLOAD_START};
  QTest::newRow("wizard's address apply") << Operation([](Tmain& window) {
    InWizard(window, [](Twifi_wizard& w) { QTest::mouseClick(w.btn1, Qt::LeftButton); });
  }) << int{CMD_WIFI_SET_IP};
  QTest::newRow("wizard's Flish") << Operation([](Tmain& window) {
    InWizard(window, [](Twifi_wizard& w) { QTest::mouseClick(w.btn8, Qt::LeftButton); });
  }) << int{CMD_WIFI_SET_IP};
  QTest::newRow("wizard's restart") << Operation([](Tmain& window) {
    InWizard(window, [](Twifi_wizard& w) { QTest::mouseClick(w.btn11, Qt::LeftButton); });
  }) << int{CMD_RESTART};
  QTest::newRow("wizard's network and password") << Operation([](Tmain& window) {
    InWizard(window, [](Twifi_wizard& w) {
      w.edt_ssid->setText(QStringLiteral("NetA"));
      QTest::mouseClick(w.btn6, Qt::LeftButton);
    });
  }) << int{CMD_WIFI_SET_NETWORK};
}

void BoxChangeTest::changingCommandAsksFirst() {
  QFETCH(Operation, operation);
  QFETCH(int, command);
  Rig rig;
  rig.LastCommandToFirstThenSecondFound();

  // Declined: nothing reaches either box.
  rig.presenter.answer = IDCANCEL;
  operation(*rig.window);
  QCOMPARE(rig.Questions().size(), 1);
  const QString question = rig.Questions().first().text;
  QVERIFY2(question.contains("BOXA") && question.contains("BOXB"), qPrintable(question));
  QCOMPARE(rig.boxes.At(1).received, std::vector<uint16_t>{});
  QCOMPARE(rig.boxes.At(0).received, std::vector<uint16_t>{});

  // Agreed: the command goes to the box now on USB.
  rig.presenter.messages.clear();
  rig.presenter.answer = IDOK;
  operation(*rig.window);
  QCOMPARE(rig.Questions().size(), 1);
  QVERIFY(!rig.boxes.At(1).received.empty());
  QCOMPARE(int{rig.boxes.At(1).received.front()}, command);
  QVERIFY(rig.window->mmo1->toPlainText().contains("USB: the operator sent the command to BOXB"));
}

// The box the last command went to is still there: no question, and the
// box that has just appeared is never asked about before a first command.
void BoxChangeTest::sameBoxAsksNothing() {
  Rig rig;
  rig.boxes.At(0).present = false;
  rig.window->tmr1Timer();
  rig.window->chk_dhcp->setChecked(true);
  QTest::mouseClick(rig.window->btn1, Qt::LeftButton);  // first command: to BOXB
  QTest::mouseClick(rig.window->btn1, Qt::LeftButton);
  QCOMPARE(rig.Questions().size(), 0);
  QCOMPARE(rig.boxes.At(1).received,
           (std::vector<uint16_t>{uint16_t{CMD_SET_ETH0}, uint16_t{CMD_SET_ETH0}}));
}

QTEST_MAIN(BoxChangeTest)
#include "box_change_test.moc"
