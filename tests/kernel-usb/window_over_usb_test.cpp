// The main window offscreen inside a usb-guest machine: its detection tick
// finds the box on the kernel's USB link ("USB" in the status bar) at the
// path libusb gives it, "Version" shows the text of the box that qx740-sim
// serves on the printer gadget, and a box that leaves the bus leaves the
// status bar empty until it is back; the firmware upload holds the box
// open, and "Version" pressed between two of its chunks is answered on the
// same open box.

#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "e2e/window_sim_fixture.h"
#include "gui/gui_test_support.h"
#include "kernel-usb/counting_libusb.h"
#include "kernel-usb/guest_box.h"
#include "tests/common/recording_presenter.h"
#include "ui/main/f_main.h"
#include "ui/main/firmware_upload.h"
#include "ui/main/status_panels.h"
#include "ui/support/messages.h"
#include "usb/backend.h"

using qx740::e2e::SimProcess;
using qx740::e2e::WindowSimRig;
using qx740::test::AppDir;
namespace box = qx740::kernel_usb;

namespace {

constexpr const char* kVersion = "QX740 V3.1.5 window over USB";

QStringList GadgetArgs(std::vector<std::string> more = {}) {
  more.insert(more.begin(), {"--version-text", kVersion});
  QStringList args;
  for (const auto& a : box::GadgetSimArgs(more))
    args << QString::fromStdString(a);
  return args;
}

bool UploadRunning(Tmain& window) {
  for (const auto* upload : window.findChildren<qx740::FirmwareUpload*>()) {
    if (upload->Running()) return true;
  }
  return false;
}

}  // namespace

class WindowOverUsbTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void versionComesFromTheBoxOnUsb();
  void boxLeavingTheBusEmptiesTheStatusBar();
  void versionMidUploadRunsOnTheHeldBox();
};

void WindowOverUsbTest::init() {
  QVERIFY2(box::InGuest(), "runs inside usb-guest only (QX740_GADGET_UDC is not set)");
  // The window keeps usblp detached once it has talked to the box.
  QVERIFY(box::PlugAndSettle(/*withDriver=*/false));
}

void WindowOverUsbTest::versionComesFromTheBoxOnUsb() {
  AppDir dir;
  WindowSimRig rig(GadgetArgs(), /*announce=*/false);
  QVERIFY2(rig.Ready(), qPrintable(rig.Problem()));

  QVERIFY(rig.Tick());
  QCOMPARE(QString::fromStdString(rig.window().USB.PrintAddr),
           QString::fromStdString(box::ExpectedUsbPath()));
  qx740::RecordingPresenter presenter;
  QTest::mouseClick(rig.window().btn6, Qt::LeftButton);

  QCOMPARE(presenter.Texts(), QStringList{kVersion});
}

void WindowOverUsbTest::boxLeavingTheBusEmptiesTheStatusBar() {
  AppDir dir;
  WindowSimRig rig(GadgetArgs(), /*announce=*/false);
  QVERIFY2(rig.Ready(), qPrintable(rig.Problem()));
  QVERIFY(rig.Tick());

  QVERIFY(box::Unplug());
  QVERIFY(SimProcess::WaitFor([&] { return !rig.Tick(); }));
  QCOMPARE(rig.window().stat1->PanelText(0), QString());

  QVERIFY(box::PlugAndSettle(/*withDriver=*/false));
  QVERIFY(SimProcess::WaitFor([&] { return rig.Tick(); }));
  qx740::RecordingPresenter presenter;
  QTest::mouseClick(rig.window().btn6, Qt::LeftButton);
  QCOMPARE(presenter.Texts(), QStringList{kVersion});
}

void WindowOverUsbTest::versionMidUploadRunsOnTheHeldBox() {
  AppDir dir;
  box::CountingLibusb counting;
  const qx740::ScopedBackendTable table({&counting});
  // Slow chunks leave time to press Version while the upload runs.
  WindowSimRig rig(GadgetArgs({"--fault", "101:delay:20"}), /*announce=*/false);
  QVERIFY2(rig.Ready(), qPrintable(rig.Problem()));
  QVERIFY(rig.Tick());
  Tmain& window = rig.window();
  QTemporaryDir files;
  const QString path = files.filePath(QStringLiteral("fw.bin"));
  QFile out(path);
  QVERIFY(out.open(QIODevice::WriteOnly) && out.write(QByteArray(64 * 1024, 'f')) == 64 * 1024);
  out.close();
  qx740::SetFirmwareFileChooser([path](QWidget*) { return path; });
  QTest::mouseClick(window.btn4, Qt::LeftButton);
  qx740::SetFirmwareFileChooser(nullptr);
  qx740::RecordingPresenter presenter;

  QTest::mouseClick(window.btn_upload, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(window.ProgressBar != nullptr && window.ProgressBar->value() > 0, 30000);
  QTest::mouseClick(window.btn6, Qt::LeftButton);
  QVERIFY(UploadRunning(window));
  QTRY_VERIFY_WITH_TIMEOUT(!UploadRunning(window), 60000);

  QCOMPARE(presenter.Texts(),
           QStringList({kVersion, QStringLiteral("File transfer operation completed")}));
  QCOMPARE(counting.opens, 1);
  QVERIFY(window.USB.hDevHandle == nullptr);
  QCOMPARE(rig.sim().Box()["firmware"]["files"].size(), size_t{1});
}

QTEST_MAIN(WindowOverUsbTest)
#include "window_over_usb_test.moc"
