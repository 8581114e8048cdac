#pragma once
// The main routine of a benchmark program that makes widgets: Google
// Benchmark inside a QApplication, offscreen unless QT_QPA_PLATFORM names
// another platform.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>
#include <functional>

namespace qx740::bench {

// Reads the benchmark options from the command line (an unknown one ends the
// program with 1), then gives run its turn while the application lives; its
// result is the program's.
inline int RunWidgetBenchmarks(int argc, char** argv, const std::function<int()>& run) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  return run();
}

}  // namespace qx740::bench
