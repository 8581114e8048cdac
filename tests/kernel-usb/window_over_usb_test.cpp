// The main window offscreen inside a usb-guest machine: its detection tick
// finds the box on the kernel's USB link ("USB" in the status bar) at the
// path libusb gives it, "Version" shows the text of the box that qx740-sim
// serves on the printer gadget, and a box that leaves the bus leaves the
// status bar empty until it is back.

#include <QPushButton>
#include <QTest>

#include "e2e/window_sim_fixture.h"
#include "gui/gui_test_support.h"
#include "kernel-usb/guest_box.h"
#include "ui/main/f_main.h"
#include "ui/main/status_panels.h"
#include "ui/support/messages.h"

using qx740::e2e::SimProcess;
using qx740::e2e::WindowSimRig;
using qx740::test::AppDir;
namespace box = qx740::kernel_usb;

namespace {

constexpr const char* kVersion = "QX740 V3.1.5 window over USB";

QStringList GadgetArgs() {
  QStringList args;
  for (const auto& a : box::GadgetSimArgs({"--version-text", kVersion}))
    args << QString::fromStdString(a);
  return args;
}

}  // namespace

class WindowOverUsbTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void versionComesFromTheBoxOnUsb();
  void boxLeavingTheBusEmptiesTheStatusBar();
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

QTEST_MAIN(WindowOverUsbTest)
#include "window_over_usb_test.moc"
