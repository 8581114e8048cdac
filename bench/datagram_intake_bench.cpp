// What one announcement costs the device list with 10, 10,000 and 100,000
// boxes listed. 100,000 datagrams go through the window's read handler as
// the listener hands them over, from senders in random order, each changing
// its row. "loop:0" times the handler alone; "loop:1" lets the event loop
// run after every burst of 64, so the shown list is also repainted.
//
// Goal: with 10,000 senders a datagram costs at most twice what it costs
// with 10. The ratios are printed after the table.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/widget_bench_main.h"
#include "discovery/udp_packet.h"
#include "ui/main/f_main.h"

namespace {

constexpr int kDatagrams = 100'000;
constexpr int kBurst = 64;  // datagrams drained in one go before the loop runs again

QByteArray Announcement(int serial) {
  UDPpacket udp;
  std::memset(&udp, 0, sizeof udp);
  udp.bluetooth = serial & 1;
  udp.wifi = 1;
  const QByteArray version = "V2.3." + QByteArray::number(serial);
  std::memcpy(udp.version, version.constData(), static_cast<size_t>(version.size()));
  const QByteArray mac = "00:11:22:" + QByteArray::number(serial % 100000).rightJustified(5, '0');
  std::memcpy(udp.mac, mac.constData(), static_cast<size_t>(mac.size()));
  return QByteArray(reinterpret_cast<const char*>(&udp), sizeof udp);
}

QString SenderAddress(int index) {
  return QStringLiteral("10.%1.%2.%3").arg(index >> 16).arg((index >> 8) & 0xff).arg(index & 0xff);
}

// senders: how many boxes announce; datagrams come from them in random
// order and each one changes its row (a new version text every time).
void BM_DatagramIntake(benchmark::State& state) {
  const int senders = static_cast<int>(state.range(0));
  const bool withLoop = state.range(1) != 0;
  Tmain::SetAnnouncePortForTesting(0);
  Tmain window;
  window.pgc1->setCurrentIndex(0);
  window.show();
  QApplication::processEvents();

  QStringList addresses;
  for (int i = 0; i < senders; ++i) {
    addresses << SenderAddress(i);
    window.idpsrvr1UDPRead(Announcement(i), addresses.last());
  }
  QApplication::processEvents();

  std::mt19937 random(740);
  std::uniform_int_distribution<int> pick(0, senders - 1);
  std::vector<int> order(kDatagrams);
  for (int& sender : order)
    sender = pick(random);
  std::vector<QByteArray> datagrams;
  datagrams.reserve(kDatagrams);
  for (int i = 0; i < kDatagrams; ++i)
    datagrams.push_back(Announcement(i));

  for (auto _ : state) {
    for (int i = 0; i < kDatagrams; ++i) {
      window.idpsrvr1UDPRead(datagrams[static_cast<size_t>(i)],
                             addresses.at(order[static_cast<size_t>(i)]));
      if (withLoop && i % kBurst == kBurst - 1) QApplication::processEvents();
    }
    if (withLoop) QApplication::processEvents();
  }
  if (window.lv_device->topLevelItemCount() != senders) state.SkipWithError("rows lost");
  state.SetItemsProcessed(state.iterations() * kDatagrams);
  state.counters["ns_per_datagram"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kDatagrams * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_DatagramIntake)
    ->ArgNames({"senders", "loop"})
    ->ArgsProduct({{10, 10'000, 100'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The console table, then the cost with many senders over the cost with 10.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto counter = run.counters.find("ns_per_datagram");
      if (counter != run.counters.end()) costs_[run.benchmark_name()] = counter->second.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* loop : {"0", "1"}) {
      const std::string suffix = std::string("/loop:") + loop;
      const auto few = costs_.find("BM_DatagramIntake/senders:10" + suffix);
      if (few == costs_.end() || few->second <= 0) continue;
      for (const char* many : {"10000", "100000"}) {
        const auto found = costs_.find(std::string("BM_DatagramIntake/senders:") + many + suffix);
        if (found == costs_.end()) continue;
        std::printf(
            "cost per datagram, %s senders / 10 senders (loop:%s): %.2f (goal for 10000: <= 2)\n",
            many, loop, found->second / few->second);
      }
    }
  }

 private:
  std::map<std::string, double> costs_;
};

}  // namespace

int main(int argc, char** argv) {
  return qx740::bench::RunWidgetBenchmarks(argc, argv, [] {
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
  });
}
