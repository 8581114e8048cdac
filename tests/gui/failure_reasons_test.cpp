// Why a command failed: the fixed text stays as it is, and the reason goes
// to the message box's detail line and to the log pane. The window's own
// link carries the commands, to box models behind a backend of the test.

#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "firmware_fixture.h"
#include "gui_test_support.h"
#include "model_backend.h"
#include "model_box.h"
#include "protocol/link.h"
#include "protocol/records.h"
#include "sim/model/box_fault.h"
#include "tests/common/recording_presenter.h"
#include "ui/main/f_main.h"
#include "ui/support/messages.h"
#include "usb/backend.h"

using qx740::test::AppDir;
using qx740::test::ModelBackend;

namespace {

// Makes window commands fail on purpose and compares the message text, its detail and the log with
// what the failure should give. A table row names a trouble, and the test body turns it into the
// state of one model box: absent, gone after the timer tick, or answering one command with a
// fault. A button click then runs the command through the window's link. The upload test sets its
// fault directly and calls the routine without a click.
enum class Trouble { kNone, kNoBox, kLeft, kFault };

// Member order matters: the folder and backend table exist before the window is built, and are
// destroyed after it.
struct Rig {
  AppDir dir;
  ModelBackend boxes{{"BOXA"}};
  qx740::ScopedBackendTable table{{&boxes}};
  std::unique_ptr<Tmain> window = std::make_unique<Tmain>();
  qx740::RecordingPresenter presenter;

  Rig() { qx740::SetCommandLink(window.get()); }
  // Runs before the members are destroyed, so the command link never points at a dead window.
  ~Rig() { qx740::SetCommandLink(nullptr); }
};

}  // namespace

class FailureReasonsTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test pairs this with the test by its _data suffix and runs the body once per row.
  void reasonInDetailAndLog_data();
  void reasonInDetailAndLog();
  void uploadCountsTheWholeFiles();
};

void FailureReasonsTest::reasonInDetailAndLog_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("trouble");
  QTest::addColumn<int>("fault");  // FaultKind, with kFault
  QTest::addColumn<int>("cmd");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("reason");

  // Values must be streamed in column order and type; the enums go as int to match what QFETCH
  // reads.
  const auto row = [](const char* name, const char* button, Trouble trouble, qx740::FaultKind fault,
                      int cmd, const char* text, const char* reason) {
    QTest::newRow(name) << button << static_cast<int>(trouble) << static_cast<int>(fault) << cmd
                        << text << reason;
  };
  using qx740::FaultKind;
  // Fault and command are only fillers here, since the body reads them just for kFault.
  row("no box", "btn6", Trouble::kNoBox, FaultKind::kRefuse, 0, "get device info fail",
      "no box on the link");
  row("box left", "btn6", Trouble::kLeft, FaultKind::kRefuse, 0, "get device info fail",
      "the box left the link");
  row("no reply", "btn6", Trouble::kFault, FaultKind::kDrop, CMD_GET_SYSINFO,
      "get device info fail", "no reply from the box within 5 s");
  row("reply not valid", "btn_next1", Trouble::kFault, FaultKind::kCorrupt, CMD_GET_USBINFO,
      "get device usb info fail", "the box's reply was not valid");
  row("box's code hidden by the routine", "btn6", Trouble::kFault, FaultKind::kRefuse,
      CMD_GET_SYSINFO, "get device info fail", "the box answered with its code 7");
  row("box's code shown by the text", "btn1", Trouble::kFault, FaultKind::kRefuse, CMD_SET_ETH0,
      "Failed to configure network,code:7", "the box answered with its code 7");
}

void FailureReasonsTest::reasonInDetailAndLog() {
  QFETCH(QString, button);
  QFETCH(int, trouble);
  QFETCH(int, fault);
  QFETCH(int, cmd);
  QFETCH(QString, text);
  QFETCH(QString, reason);
  Rig rig;
  if (static_cast<Trouble>(trouble) == Trouble::kFault) {
    qx740::BoxConfig config;
    // Only a refusal carries a code; its 7 comes back in the expected "code 7".
    config.faults[static_cast<uint16_t>(cmd)].push_back(
        {static_cast<qx740::FaultKind>(fault),
         fault == static_cast<int>(qx740::FaultKind::kRefuse) ? 7 : 0});
    rig.boxes.At(0).model = qx740::BoxModel(config);
  }
  // Presence is set before the tick. With kLeft the box is there during the tick and vanishes
  // before the click, which separates its reason from kNoBox.
  rig.boxes.At(0).present = static_cast<Trouble>(trouble) != Trouble::kNoBox;
  rig.window->tmr1Timer();
  if (static_cast<Trouble>(trouble) == Trouble::kLeft) rig.boxes.At(0).present = false;
  rig.window->chk_dhcp->setChecked(true);

  QTest::mouseClick(rig.window->findChild<QPushButton*>(button), Qt::LeftButton);

  // Also proves that exactly one message came; a mismatch returns here, before first() could meet
  // an empty list.
  QCOMPARE(rig.presenter.Texts(), QStringList{text});
  QCOMPARE(rig.presenter.messages.first().detail, reason);
  QVERIFY2(rig.window->mmo1->toPlainText().contains(text + " (" + reason + ")"),
           qPrintable(rig.window->mmo1->toPlainText()));
}

// The box refuses the first file's closing check, and the upload ends
// there: the closing message keeps its text and says how many files went
// up whole.
void FailureReasonsTest::uploadCountsTheWholeFiles() {
  Rig rig;
  qx740::BoxConfig config;
  config.faults[CMD_UPLOAD_CRC].push_back({qx740::FaultKind::kRefuse, 9});
  rig.boxes.At(0).model = qx740::BoxModel(config);
  rig.window->tmr1Timer();
  firmware_test::Files files;
  QVERIFY(firmware_test::ShowOnPage(*rig.window, rig.window->ts3));
  firmware_test::List(*rig.window, files.Make("a.bin", "aaaa"));
  firmware_test::List(*rig.window, files.Make("b.bin", "bb"));

  FIRMWARE_UPLOAD(*rig.window);

  QCOMPARE(rig.presenter.Texts().last(), QStringLiteral("File transfer operation completed"));
  // a.bin fails its closing check and b.bin is not reached, hence 0 of 2.
  QCOMPARE(rig.presenter.messages.last().detail, QStringLiteral("0 of 2 files went up whole."));
  QCOMPARE(rig.presenter.messages.first().detail,
           QStringLiteral("the box answered with its code 9"));
}

QTEST_MAIN(FailureReasonsTest)
#include "failure_reasons_test.moc"
