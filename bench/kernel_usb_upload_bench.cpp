// Firmware upload over the kernel's USB link, inside a usb-guest machine
// (bench/report.py starts it there): `qx740ctl upload` and the window's
// upload against bare_libusb_upload, which writes the same frames with
// libusb directly, all to one qx740-sim serving the printer gadget, the
// three in turns of rotating order so that they meet the same load.
//
//   kernel_usb_upload_bench [KIB [ROUNDS]]     (default 256 KiB, 5 rounds)
//
// Prints one JSON object: the median seconds of each path and the ratios
// of throughput. qx740ctl is timed as a whole program against the bare
// program as a whole; the window from pressing Upload to its closing
// message, and a plain loop of the command routines over the tool's USB
// link (which opens and closes the device for every exchange), against the
// bare program's own loop.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/upload_paths.h"
#include "protocol/command.h"
#include "protocol/link.h"
#include "protocol/upload_plan.h"
#include "support/app_path.h"
#include "tests/common/recording_presenter.h"
#include "ui/main/f_main.h"
#include "ui/main/firmware_upload.h"
#include "ui/support/messages.h"
#include "usb/usb_link.h"

namespace {

constexpr int kWaitMs = 60'000;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "kernel_usb_upload_bench: %s\n", what);
  std::exit(1);
}

// Runs a program to its end; its standard output, or a failure.
QByteArray RunProgram(const QString& program, const QStringList& args) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(program, args);
  if (!child.waitForFinished(kWaitMs) || child.exitStatus() != QProcess::NormalExit ||
      child.exitCode() != 0) {
    Fail(qPrintable(program + QStringLiteral(" failed")));
  }
  return child.readAllStandardOutput();
}

// Notes when the window shows a message, on the clock of the upload under
// way: the window's time ends at its closing message, as the bare loop's
// ends at its last reply, not when the repaints after it are done.
class ClockedPresenter : public qx740::RecordingPresenter {
 public:
  int Show(const qx740::MessageRequest& request, QWidget* parent) override {
    if (clock != nullptr) shownAtNs = clock->nsecsElapsed();
    return RecordingPresenter::Show(request, parent);
  }
  const QElapsedTimer* clock = nullptr;
  qint64 shownAtNs = -1;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int kib = argc > 1 ? std::atoi(argv[1]) : 256;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const QString udc = qEnvironmentVariable("QX740_GADGET_UDC");
  if (kib <= 0 || rounds <= 0) Fail("usage: kernel_usb_upload_bench [KIB [ROUNDS]]");
  if (udc.isEmpty()) Fail("runs inside usb-guest only (QX740_GADGET_UDC is not set)");

  QTemporaryDir dir(QStringLiteral("/tmp/qx740-bench-XXXXXX"));
  const QString file = dir.filePath(QStringLiteral("fw.bin"));
  {
    QByteArray bytes(kib * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) Fail("no file");
  }
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
  qx740::SetApplicationPathOverride(dir.path());

  // No state file: the box does no more than answer.
  QProcess sim;
  sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  sim.start(QStringLiteral(QX740_SIM_PATH),
            {"--gadget", "/dev/g_printer0", "--gadget-udc", udc, "--no-announce"});
  QByteArray said;
  while (!said.contains("ready\n")) {
    if (!sim.waitForReadyRead(kWaitMs)) Fail("qx740-sim did not start");
    said += sim.readAllStandardOutput();
  }

  ClockedPresenter presenter;
  Tmain::SetAnnouncePortForTesting(0);
  Tmain window;
  qx740::SetCommandLink(&window);
  window.pgc1->setCurrentWidget(window.ts3);
  window.show();
  QElapsedTimer waited;
  waited.start();
  while (!window.USB.isFindPrint) {
    if (waited.elapsed() > kWaitMs) Fail("the window does not find the box");
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
  qx740::SetFirmwareFileChooser([file](QWidget*) { return file; });
  window.btn4->click();
  qx740::SetFirmwareFileChooser(nullptr);

  qx740::UsbLink link;
  link.UseBoxIdentifiers();
  link.FindPrinter();

  std::vector<double> tool, bareProgram, bareLoop, windowed, linked;
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 4; ++turn) {
      QElapsedTimer timer;
      timer.start();
      switch ((round + turn) % 4) {
        case 0:
          RunProgram(QStringLiteral(QX740CTL_PATH), {QStringLiteral("upload"), file});
          tool.push_back(static_cast<double>(timer.nsecsElapsed()) * 1e-9);
          break;
        case 1: {
          const QByteArray loop = RunProgram(QStringLiteral(BARE_LIBUSB_UPLOAD_PATH), {file});
          bareProgram.push_back(static_cast<double>(timer.nsecsElapsed()) * 1e-9);
          bareLoop.push_back(loop.trimmed().toDouble());
          break;
        }
        case 2:
          presenter.clock = &timer;
          if (!qx740::bench::WindowUpload(window, presenter)) Fail("the window's upload failed");
          windowed.push_back(static_cast<double>(presenter.shownAtNs) * 1e-9);
          presenter.clock = nullptr;
          break;
        default:
          qx740::SetCommandLink(&link);
          if (!qx740::bench::CommandRoutineUpload(file))
            Fail("the command routines' upload failed");
          linked.push_back(static_cast<double>(timer.nsecsElapsed()) * 1e-9);
          qx740::SetCommandLink(&window);
          break;
      }
    }
  }
  qx740::SetCommandLink(nullptr);
  sim.terminate();
  sim.waitForFinished(kWaitMs);

  const double t = Median(tool), bp = Median(bareProgram), bl = Median(bareLoop),
               w = Median(windowed), l = Median(linked);
  std::printf(
      "{\"kib\": %d, \"rounds\": %d, \"tool_s\": %.4f, \"bare_program_s\": %.4f, "
      "\"bare_loop_s\": %.4f, \"window_s\": %.4f, \"link_loop_s\": %.4f, \"tool_ratio\": %.4f, "
      "\"window_ratio\": %.4f, \"link_ratio\": %.4f}\n",
      kib, rounds, t, bp, bl, w, l, bp / t, bl / w, bl / l);
  return 0;
}
