// Firmware upload throughput: the window's upload path (Upload pressed on a
// shown window, the event loop driving the upload in time slices, the
// progress bar moving, the detection timer running) against a bare loop of the same
// exchanges (start, 2048-byte chunks, closing check) over the same kind of
// link to the same qx740-sim box, for 1 MiB and 8 MiB files. Both hold the
// box for the whole file, as the window's upload does: an unheld loop
// would pay an open and a close per chunk that the window does not.
//
// Goal: the window reaches at least 0.95 of the bare loop's throughput. The
// ratios are printed after the benchmark table.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "bench/upload_paths.h"
#include "bench/widget_bench_main.h"
#include "protocol/command.h"
#include "protocol/link.h"
#include "protocol/upload_plan.h"
#include "support/app_path.h"
#include "tests/common/recording_presenter.h"
#include "tests/common/upload_chunks.h"
#include "ui/main/f_main.h"
#include "ui/main/firmware_upload.h"
#include "ui/support/messages.h"
#include "usb/usb_link.h"

#ifndef QX740_SIM_PATH
#error "QX740_SIM_PATH must name the qx740-sim program"
#endif

namespace {

constexpr int64_t kMiB = 1 << 20;

// A simulator for one run, in a private runtime directory and without a
// state file, so that the box does no more than answer. Each run has its
// own because the box keeps every file it accepts.
class SimBox {
 public:
  bool Start() {
    if (!runtime_.isValid()) return false;
    chmod(QFile::encodeName(runtime_.path()).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    sim_.setProgram(QStringLiteral(QX740_SIM_PATH));
    sim_.setArguments({QStringLiteral("--no-announce")});
    sim_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim_.start();
    // The simulator says "ready" once its box listens.
    QByteArray said;
    while (!said.contains("ready\n")) {
      if (!sim_.waitForReadyRead(30000)) return false;
      said += sim_.readAllStandardOutput();
    }
    return true;
  }
  ~SimBox() {
    sim_.terminate();
    sim_.waitForFinished(30000);
  }

 private:
  QTemporaryDir runtime_{QStringLiteral("/tmp/qx740-bench-XXXXXX")};
  QProcess sim_;
};

// The window's application directory and the files, shared by every run.
struct Files {
  QTemporaryDir dir;
  std::map<int64_t, QString> paths;  // by size

  QString Of(int64_t size) {
    auto& path = paths[size];
    if (!path.isEmpty()) return path;
    path = dir.filePath(QStringLiteral("fw-%1.bin").arg(size));
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size) path.clear();
    return path;
  }
};

Files* files = nullptr;

// Median ratio of throughputs (window / bare loop) by file size in MiB.
std::map<int64_t, double> ratios;

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// CPU seconds this process has used, all its threads together.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Each iteration uploads the file once through the window and once through
// the bare loop, in alternating order, so that both meet the same load.
// The reported time is the window's; the counters compare the two.
void BM_UploadPaths(benchmark::State& state) {
  const int64_t size = state.range(0) * kMiB;
  const QString path = files->Of(size);
  SimBox sim;
  if (path.isEmpty() || !sim.Start()) {
    state.SkipWithError("no file or no simulator");
    return;
  }
  qx740::RecordingPresenter presenter;  // the closing message is recorded, not shown
  Tmain::SetAnnouncePortForTesting(0);
  Tmain window;
  window.pgc1->setCurrentWidget(window.ts3);
  window.show();
  while (!window.USB.isFindPrint)
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  qx740::SetFirmwareFileChooser([path](QWidget*) { return path; });
  window.btn4->click();
  qx740::SetFirmwareFileChooser(nullptr);
  qx740::UsbLink bare;
  bare.UseBoxIdentifiers();
  bare.FindPrinter();

  // Both uploads of an iteration meet nearly the same load, so the ratio is
  // taken per iteration and the median reported.
  std::vector<double> pairRatios;
  double windowSeconds = 0, bareSeconds = 0, windowCpu = 0, bareCpu = 0;
  bool windowFirst = true;
  for (auto _ : state) {
    double wall[2] = {0, 0};  // window, bare
    for (int turn = 0; turn < 2; ++turn) {
      const bool viaWindow = (turn == 0) == windowFirst;
      qx740::SetCommandLink(viaWindow ? static_cast<qx740::Link*>(&window) : &bare);
      const double cpuBegin = ProcessCpuSeconds();
      const auto begin = std::chrono::steady_clock::now();
      bool done = false;
      if (viaWindow) {
        done = qx740::bench::WindowUpload(window, presenter);
      } else {
        const qx740::LinkHold hold(&bare);
        done = qx740::bench::CommandRoutineUpload(path);
      }
      const double seconds = Seconds(std::chrono::steady_clock::now() - begin);
      const double cpu = ProcessCpuSeconds() - cpuBegin;
      if (!done) state.SkipWithError(viaWindow ? "window upload failed" : "bare upload failed");
      wall[viaWindow ? 0 : 1] = seconds;
      (viaWindow ? windowSeconds : bareSeconds) += seconds;
      (viaWindow ? windowCpu : bareCpu) += cpu;
      if (viaWindow) state.SetIterationTime(seconds);
    }
    pairRatios.push_back(wall[1] / wall[0]);
    windowFirst = !windowFirst;
  }
  qx740::SetCommandLink(nullptr);

  const double n = static_cast<double>(state.iterations());
  const double mib = static_cast<double>(state.range(0));
  const double chunks = n * static_cast<double>(qx740::UploadChunks(size).size());
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["window_MiB_per_s"] = mib * n / windowSeconds;
  state.counters["bare_MiB_per_s"] = mib * n / bareSeconds;
  // This program's own CPU time per chunk (the box's is the same for both).
  state.counters["window_cpu_us_per_chunk"] = windowCpu / chunks * 1e6;
  state.counters["bare_cpu_us_per_chunk"] = bareCpu / chunks * 1e6;
  state.counters["ratio"] = Median(pairRatios);
  ratios[state.range(0)] = Median(pairRatios);
}

BENCHMARK(BM_UploadPaths)
    ->ArgName("MiB")
    ->Arg(1)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadPaths)
    ->ArgName("MiB")
    ->Arg(8)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return qx740::bench::RunWidgetBenchmarks(argc, argv, [] {
    Files shared;
    if (!shared.dir.isValid()) return 1;
    files = &shared;
    qx740::SetApplicationPathOverride(shared.dir.path());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    qx740::SetApplicationPathOverride(QString());

    for (const auto& [mib, ratio] : ratios) {
      std::printf("upload %lld MiB: window / bare loop throughput, median %.2f (goal >= 0.95)\n",
                  static_cast<long long>(mib), ratio);
    }
    return 0;
  });
}
