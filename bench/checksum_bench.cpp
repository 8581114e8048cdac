// The firmware file's byte sum against a plain copy of the same buffer: the
// copy shows what the memory system allows, so the sum should run at a good
// fraction of its speed. bench/run turns both into one ratio.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "protocol/upload_plan.h"

namespace {

constexpr size_t kBufferBytes = size_t{64} << 20;

// A buffer of pseudo-random bytes, the same for every run.
const std::vector<uint8_t>& Source() {
  static const std::vector<uint8_t> buffer = [] {
    std::vector<uint8_t> bytes(kBufferBytes);
    std::mt19937_64 random(740);
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const uint64_t word = random();
      std::memcpy(bytes.data() + i, &word, sizeof word);
    }
    return bytes;
  }();
  return buffer;
}

void BM_FileByteSum(benchmark::State& state) {
  const std::vector<uint8_t>& source = Source();
  for (auto _ : state) {
    uint32_t sum = qx740::FileByteSum(source.data(), source.size());
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

void BM_Memcpy(benchmark::State& state) {
  const std::vector<uint8_t>& source = Source();
  std::vector<uint8_t> target(source.size(), 1);  // touched once, so no page faults are timed
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(target.data());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

BENCHMARK(BM_FileByteSum)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->MinTime(0.2);

}  // namespace

BENCHMARK_MAIN();
