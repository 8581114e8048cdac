// The ledger's own cost per box: a box attempt begun, a row claimed, spent
// and the attempt ended with its record, on an SQLite ledger in a fresh
// folder, or on the PostgreSQL database a postgresql:// URI names (as apply
// --each does once per box). Prints the median of the rounds in
// microseconds as JSON: {"per_box_us": ..., "rounds": N}.
//
//   ledger_cost [ROUNDS] [FOLDER | postgresql://...]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "provision/ledger.h"

using namespace qx740::provision;

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::string folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
  const bool database = IsDatabaseUri(folder);
  const std::string path =
      database ? folder : folder + "/ledger-cost-" + std::to_string(getpid()) + ".db";
  std::string why;
  auto ledger = Ledger::Open(path, why);
  if (!ledger) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  std::vector<RowUse> rows;
  std::vector<std::string> keys;
  for (int i = 0; i < rounds; ++i) {
    // A database keeps the rows of earlier runs: keys of this run's own.
    const std::string key = "QX-" + std::to_string(getpid()) + "-" + std::to_string(i);
    rows.push_back({key, "values.csv", i + 2, {{"device_sn", key}, {"wired_ip", "10.0.0.1"}}});
    keys.push_back(key);
  }
  if (!ledger->ImportRows(rows, why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  std::vector<double> micros;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    BoxRecord record;
    record.box = {"virtual:/run/boxes/usb#vid_0525&pid_a4a8#SIM0001", "SIM0001", "V1", ""};
    record.number = ledger->BeginAttempt(record.box, "bench", why);
    const auto key = ledger->Claim(keys, record.number, false, why);
    if (record.number == 0 || !key || !ledger->Spend(*key, record.number, why)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return 1;
    }
    record.values = rows[static_cast<size_t>(i)];
    record.values->spent = true;
    record.steps.push_back({"wired", {}, kStepOk, 0, {}});
    if (!ledger->EndAttempt(record.number, record, why)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return 1;
    }
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  ledger.reset();
  for (const char* end : {"", "-wal", "-shm"}) {
    if (!database) std::filesystem::remove(path + end);
  }
  std::sort(micros.begin(), micros.end());
  std::printf("{\"per_box_us\": %.1f, \"rounds\": %d}\n", micros[micros.size() / 2], rounds);
  return 0;
}
