// qx740ctl apply and its ledger end to end: the real program against
// qx740-sim, with real processes and real signals. Every case is judged by
// what the boxes hold (the simulator's state file: which box holds which
// Device SN and which row's wired address), held against what the ledger
// says (`qx740ctl ledger show`).

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/cli_run.h"
#include "e2e/ledger_view.h"
#include "e2e/sim_process.h"

namespace qx740::e2e {
namespace {

using nlohmann::json;

void WriteText(const std::string& path, const std::string& text, mode_t mode = 0600) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  chmod(path.c_str(), mode);
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
    ++count;
  return count;
}

// Row n (from 1) of the CSVs: its Device SN and its wired address.
std::string Sn(int row) {
  char text[16];
  std::snprintf(text, sizeof text, "QX-%04d", row);
  return text;
}
std::string WiredIp(int row) {
  return "10.1." + std::to_string(row / 200) + "." + std::to_string(row % 200 + 1);
}

std::string Csv(int rows) {
  std::string csv = "device_sn,wired_ip\n";
  for (int row = 1; row <= rows; ++row)
    csv += Sn(row) + "," + WiredIp(row) + "\n";
  return csv;
}

// A folder of the test's own (mode 0700), removed at the end.
class PrivateDir {
 public:
  PrivateDir() {
    std::filesystem::create_directories(QX740_E2E_WORK_DIR);
    std::string pattern = std::string(QX740_E2E_WORK_DIR) + "/ledger-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~PrivateDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A production station's files: a profile (a small firmware file, the
// wired address, remote printing, the restart), its secret, a CSV of rows
// and the ledger.
class Station {
 public:
  struct Setup {
    int rows = 3;
    size_t firmwareBytes = 64;
    bool restart = true;
  };
  Station(const std::string& dir, Setup setup) : dir_(dir) {
    std::string firmware(setup.firmwareBytes, '\0');
    for (size_t i = 0; i < firmware.size(); ++i)
      firmware[i] = static_cast<char>(i * 31 + 7);
    WriteText(Path("fw.bin"), firmware);
    WriteText(Path("profile.ini"), std::string("[firmware]\nfile = fw.bin\n\n") + kSettings +
                                       (setup.restart ? "\n[finish]\nrestart = yes\n" : ""));
    WriteText(Path("secrets.ini"), "wifi_password = pw-Station-1\napp_key = key-Station-1\n");
    WriteText(Path("rows.csv"), Csv(setup.rows));
  }

  static constexpr const char* kSettings =
      "[wired]\n"
      "ip = 192.168.10.50\n"
      "mask = 255.255.0.0\n"
      "gateway = 10.1.0.254\n"
      "dns = 10.1.0.254\n"
      "\n"
      "[remote]\n"
      "app_id = app-17\n"
      "server_url = mqtts://broker.example.com:8883\n";

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Ledger() const { return Path("ledger.db"); }

  std::vector<std::string> Args(const std::vector<std::string>& more) const {
    std::vector<std::string> args = {
        "apply",    Path("profile.ini"), "--secrets", Path("secrets.ini"),
        "--values", Path("rows.csv"),    "--ledger",  Ledger()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

 private:
  std::string dir_;
};

int RequestCount(const json& box) {
  int count = 0;
  if (!box.is_object()) return -1;
  for (const auto& [code, n] : box["requests"].items())
    count += n.get<int>();
  return count;
}

int Requests(const json& box, const std::string& code) {
  return box.is_object() && box["requests"].contains(code) ? box["requests"][code].get<int>() : 0;
}

// What one box holds.
struct Held {
  std::string box;  // its simulator's folder and its name
  std::string sn;   // the Device SN (empty: none)
  std::string ip;   // the wired address
};

std::vector<Held> Holdings(const std::vector<const SimProcess*>& sims) {
  std::vector<Held> held;
  for (const SimProcess* sim : sims) {
    const json state = sim->State();
    for (const json& box : state["boxes"]) {
      Held one{sim->RuntimeDir() + ":" + box.value("name", "?"), "", box["eth0"].value("ip", "")};
      if (box["mqtt"].contains("mqtt.ini")) one.sn = box["mqtt"]["mqtt.ini"].value("devsno", "");
      held.push_back(one);
    }
  }
  return held;
}

// The boxes against the ledger once every process ended: no SN and no
// row's wired address on two boxes, no row free whose values reached a box,
// no claim left.
void ExpectBoxesAgreeWithLedger(const std::vector<Held>& held, const LedgerView& ledger, int rows) {
  ASSERT_TRUE(ledger.ok) << ledger.error;
  std::map<std::string, std::vector<std::string>> bySn, byIp;
  for (const Held& box : held) {
    if (!box.sn.empty()) bySn[box.sn].push_back(box.box);
    byIp[box.ip].push_back(box.box);
  }
  for (const auto& [sn, boxes] : bySn)
    EXPECT_EQ(boxes.size(), 1u) << sn << " is on " << boxes.size() << " boxes";
  for (int row = 1; row <= rows; ++row) {
    const bool snSent = bySn.contains(Sn(row));
    const bool ipSent = byIp.contains(WiredIp(row));
    if (ipSent) {
      EXPECT_EQ(byIp[WiredIp(row)].size(), 1u) << WiredIp(row) << " is on two boxes";
    }
    const std::string state = ledger.StateOf(Sn(row));
    EXPECT_NE(state, "claimed") << Sn(row) << ": a claim outlived every process";
    if (snSent || ipSent) {
      EXPECT_TRUE(state == "spent" || state == "failed")
          << Sn(row) << " reached a box (sn " << snSent << ", wired address " << ipSent
          << ") but the ledger says " << state;
    }
  }
}

// The worker processes (qx740ctl re-executed for one box) that serve a box
// of the simulator in dir.
std::vector<pid_t> WorkersServing(const std::string& dir) {
  std::vector<pid_t> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = ReadWholeFile(entry.path() / "cmdline");
    std::vector<std::string> args;
    std::stringstream in(cmdline);
    for (std::string arg; std::getline(in, arg, '\0');)
      args.push_back(arg);
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "--worker-box" && args[i + 1].find(dir) != std::string::npos) {
        pids.push_back(static_cast<pid_t>(std::stol(name)));
      }
    }
  }
  return pids;
}

// ---------------------------------------------------------------------------
// (a) A CSV that gives a key or a per-box address twice is refused, naming
// both lines, before any box is touched and before the ledger is made.
TEST(ApplyLedgerE2e, ACsvRepeatingAKeyOrAnAddressIsRefusedBeforeAnyBoxIsTouched) {
  struct Case {
    const char* name;
    std::string csv;
    std::string expected;  // in stderr
  };
  std::string longCsv = "device_sn,wired_ip\n";
  for (int row = 1; row <= 120; ++row)
    longCsv += (row == 101 ? Sn(7) : Sn(row)) + "," + WiredIp(row) + "\n";
  const std::vector<Case> cases = {
      {"a device_sn twice", "device_sn,wired_ip\nQX-1,10.0.0.1\nQX-2,10.0.0.2\nQX-1,10.0.0.3\n",
       "on line 2 and on line 4"},
      {"a device_sn twice, once quoted", "device_sn,wired_ip\n\"QX-1\",10.0.0.1\nQX-1,10.0.0.2\n",
       "on line 2 and on line 3"},
      {"a device_sn twice, far apart", longCsv, "on line 8 and on line 102"},
      {"a wired_ip twice", "device_sn,wired_ip\nQX-1,10.0.0.1\nQX-2,10.0.0.9\nQX-3,10.0.0.9\n",
       "wired_ip"},
      {"a wifi_ip twice", "device_sn,wifi_ip\nQX-1,10.0.1.1\nQX-2,10.0.1.1\n", "wifi_ip"},
      {"the first column as the key, twice",
       "wired_ip,wifi_ip\n10.0.0.1,10.0.1.1\n10.0.0.1,10.0.1.2\n", "on line 2 and on line 3"},
      {"a row without its key", "device_sn,wired_ip\nQX-1,10.0.0.1\n,10.0.0.2\n",
       "rows.csv:3: the row's key (device_sn) is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimProcess sim({"--no-announce"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    Station station(sim.RuntimeDir(), {});
    // The WiFi address too, so that every column has something to change.
    WriteText(station.Path("profile.ini"),
              std::string("[firmware]\nfile = fw.bin\n\n") + Station::kSettings +
                  "\n[wifi]\nssid = Office-5F\nip = 10.0.1.50\nmask = 255.255.0.0\n"
                  "gateway = 10.0.0.254\ndns = 10.0.0.254\n");
    WriteText(station.Path("rows.csv"), c.csv);
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"--each"}, std::vector<std::string>{},
          std::vector<std::string>{"--each", "--dry-run"}}) {
      const auto run = RunCli(sim.RuntimeDir(), station.Args(mode));
      EXPECT_EQ(run.exitCode, kExitUsage) << Trace(run);
      EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("rows.csv"), std::string::npos) << run.err;
    }
    EXPECT_EQ(RequestCount(sim.Box()), 0) << sim.Box().dump();
    EXPECT_FALSE(std::filesystem::exists(station.Ledger()));
  }
}

// ---------------------------------------------------------------------------
// (b) A box that was done and then restarts without being unplugged (another
// program restarts it while the run waits), or is served by a later run, is
// not set up again, and no second row is spent on it.
TEST(ApplyLedgerE2e, ABoxDoneOnceIsNotConfiguredAgainWhenItRestarts) {
  // Long enough away that the run sees each restart as the box leaving.
  SimProcess sim({"--no-announce", "--restart-seconds", "1"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  Station station(sim.RuntimeDir(), {});
  CliProcess apply(sim.RuntimeDir(), station.Args({"--each"}));
  ASSERT_TRUE(apply.Started());

  // Done, restarted by the run, back on the link.
  const bool done = SimProcess::WaitFor([&] {
    const json box = sim.Box();
    return apply.OutSoFar().find("SIM0001  ok  " + Sn(1)) != std::string::npos &&
           box["restarts"] == 1 && box["present"] == true;
  });
  // Let the run's watch of the link see the box back before it leaves again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const auto restart = RunCli(sim.RuntimeDir(), {"--device", "SIM0001", "restart"});
  EXPECT_EQ(restart.exitCode, 0) << Trace(restart);
  const bool toldDone = SimProcess::WaitFor([&] {
    return apply.ErrSoFar().find("this box is already done (" + Sn(1) + "): unplug it") !=
           std::string::npos;
  });
  apply.Signal(SIGINT);
  const CliResult run = apply.Finish();
  ASSERT_TRUE(done) << Trace(run);
  EXPECT_TRUE(toldDone) << Trace(run);
  EXPECT_EQ(run.exitCode, 0) << Trace(run);
  EXPECT_NE(run.out.find("1 box: 1 ok, 0 failed"), std::string::npos) << run.out;

  // A later run on the same ledger knows it by the SN it holds.
  const auto later = RunCli(sim.RuntimeDir(), station.Args({}));
  EXPECT_EQ(later.exitCode, 0) << Trace(later);
  EXPECT_NE(later.err.find("this box is already done (" + Sn(1) + "): unplug it"),
            std::string::npos)
      << Trace(later);

  const json box = sim.Box();
  EXPECT_EQ(box["mqtt"]["mqtt.ini"]["devsno"], Sn(1));
  EXPECT_EQ(box["eth0"]["ip"], WiredIp(1));
  // The settings once, the restarts: the run's and the other program's.
  EXPECT_EQ(Requests(box, "20"), 1);
  EXPECT_EQ(Requests(box, "51"), 1);
  EXPECT_EQ(Requests(box, "100"), 1);
  EXPECT_EQ(box["restarts"], 2);
  const LedgerView ledger = ShowLedger(sim.RuntimeDir(), station.Ledger());
  ASSERT_TRUE(ledger.ok) << ledger.error;
  EXPECT_EQ(ledger.StateOf(Sn(1)), "spent");
  EXPECT_EQ(ledger.StateOf(Sn(2)), "free");
  EXPECT_EQ(ledger.StateOf(Sn(3)), "free");
  ExpectBoxesAgreeWithLedger(Holdings({&sim}), ledger, 3);
}

// ---------------------------------------------------------------------------
// (c) The run is killed (kill -9: its worker gets SIGTERM and stops after the
// exchange under way), hung up (SIGHUP: passed on to the worker once), or
// killed together with its worker (kill -9 of both: the next run releases
// what the dead worker held), at several points of a box. Then the next box
// of the line is served by a second run. Whatever the point, no SN is on
// two boxes and no row is free whose values reached a box; a row whose box
// got nothing of it goes to the next box.
TEST(ApplyLedgerE2e, AKilledOrHungUpRunLeavesNoRowFreeWhoseValuesReachedABox) {
  enum class Kill { kRun, kHangUp, kRunAndWorker };
  struct Case {
    const char* name;
    std::string fault;  // on box 1: the point is inside this command's exchange
    std::string code;   // the box got this command (count times): the point is reached
    int count;
    Kill kill;
    const char* between;  // QX-0001 once every process of the first run ended
    const char* row1;     // QX-0001 after the second run
    int box2Row;          // the row box 2 gets in the second run
    std::string notSent;  // box 1 never gets this command: the box stopped before it
  };
  // A worker that lives on ends its box's attempt itself: a row that
  // reached nothing is free, one whose values went is failed. A worker
  // killed with the run leaves its claim to the next run.
  const std::vector<Case> cases = {
      {"after the claim, kill -9", "100:delay:600", "100", 1, Kill::kRun, "free", "spent", 1, "20"},
      {"after the claim, SIGHUP", "100:delay:600", "100", 1, Kill::kHangUp, "free", "spent", 1,
       "20"},
      {"after the claim, kill -9 of both", "100:delay:600", "100", 1, Kill::kRunAndWorker,
       "claimed", "spent", 1, "20"},
      {"during the firmware upload, kill -9", "101:delay:200", "101", 2, Kill::kRun, "free",
       "spent", 1, "20"},
      {"during the firmware upload, SIGHUP", "101:delay:200", "101", 2, Kill::kHangUp, "free",
       "spent", 1, "20"},
      {"after spent, kill -9", "20:delay:600", "20", 1, Kill::kRun, "failed", "failed", 2, "51"},
      {"after spent, SIGHUP", "20:delay:600", "20", 1, Kill::kHangUp, "failed", "failed", 2, "51"},
      {"after spent, kill -9 of both", "20:delay:600", "20", 1, Kill::kRunAndWorker, "spent",
       "failed", 2, "51"},
      {"with the SN sent, kill -9 of both", "51:delay:600", "51", 1, Kill::kRunAndWorker, "spent",
       "failed", 2, "3"},
      {"mid-restart, kill -9", "3:delay:600", "3", 1, Kill::kRun, "spent", "spent", 2, ""},
      {"mid-restart, SIGHUP", "3:delay:600", "3", 1, Kill::kHangUp, "spent", "spent", 2, ""},
      {"mid-restart, kill -9 of both", "3:delay:600", "3", 1, Kill::kRunAndWorker, "spent",
       "failed", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A line of two boxes: the second comes once the first was left alone
    // for a moment (unplugged).
    SimProcess sim({"--no-announce", "--batch", "--boxes", "2", "--batch-leave-after", "1.2",
                    "--batch-gap", "0", "--restart-seconds", "0.1", "--box-fault", "1:" + c.fault});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    Station station(sim.RuntimeDir(), {.rows = 3, .firmwareBytes = 8192});

    CliProcess first(sim.RuntimeDir(), station.Args({"--each"}));
    ASSERT_TRUE(first.Started());
    const bool reached =
        SimProcess::WaitFor([&] { return Requests(sim.Box(1), c.code) >= c.count; });
    const std::vector<pid_t> workers = WorkersServing(sim.RuntimeDir());
    switch (c.kill) {
      case Kill::kRun:
        first.Signal(SIGKILL);
        break;
      case Kill::kHangUp:
        first.Signal(SIGHUP);
        break;
      case Kill::kRunAndWorker:
        first.Signal(SIGKILL);
        for (const pid_t pid : workers)
          kill(pid, SIGKILL);
        break;
    }
    const CliResult firstRun = first.Finish();
    ASSERT_TRUE(reached) << Trace(firstRun) << sim.Box(1).dump();
    EXPECT_EQ(workers.size(), 1u);
    if (c.kill == Kill::kHangUp) {
      // The run itself ends in order, with its summary.
      EXPECT_TRUE(firstRun.exitCode == 0 || firstRun.exitCode == kExitInterrupted)
          << Trace(firstRun);
      EXPECT_NE(firstRun.out.find("1 box: "), std::string::npos) << Trace(firstRun);
    }
    // The worker ended (after the exchange under way, or killed), and is
    // gone from the process table.
    EXPECT_TRUE(SimProcess::WaitFor([&] {
      for (const pid_t pid : workers) {
        if (std::filesystem::exists("/proc/" + std::to_string(pid))) return false;
      }
      return true;
    }));
    if (!c.notSent.empty()) {
      EXPECT_EQ(Requests(sim.Box(1), c.notSent), 0) << sim.Box(1).dump();
    }
    // The first box is gone and the second one is on the link.
    EXPECT_TRUE(SimProcess::WaitFor([&] { return sim.Box(2)["present"] == true; }))
        << sim.State().dump();

    const std::string between =
        "ledger between the runs: " +
        RunCli(sim.RuntimeDir(), {"ledger", "show", "--ledger", station.Ledger()}).out +
        RunCli(sim.RuntimeDir(), {"ledger", "export", "--ledger", station.Ledger()}).out;
    EXPECT_EQ(ShowLedger(sim.RuntimeDir(), station.Ledger()).StateOf(Sn(1)), c.between)
        << Trace(firstRun) << between;

    CliProcess second(sim.RuntimeDir(), station.Args({"--each"}));
    ASSERT_TRUE(second.Started());
    const bool box2Done = SimProcess::WaitFor(
        [&] { return second.OutSoFar().find("SIM0002  ok  ") != std::string::npos; });
    second.Signal(SIGINT);
    const CliResult secondRun = second.Finish();
    EXPECT_TRUE(box2Done) << Trace(secondRun);
    EXPECT_EQ(secondRun.exitCode, 0) << Trace(secondRun);

    const auto held = Holdings({&sim});
    const LedgerView ledger = ShowLedger(sim.RuntimeDir(), station.Ledger());
    ExpectBoxesAgreeWithLedger(held, ledger, 3);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[1].sn, Sn(c.box2Row)) << Trace(firstRun) << Trace(secondRun);
    EXPECT_EQ(held[1].ip, WiredIp(c.box2Row));
    EXPECT_EQ(ledger.StateOf(Sn(1)), c.row1) << Trace(firstRun) << between << Trace(secondRun);
    EXPECT_EQ(ledger.StateOf(Sn(c.box2Row)), "spent");
  }
}

// ---------------------------------------------------------------------------
// (d) Several stations at once on one ledger and one CSV of 200 rows, each
// run with a simulator of its own: on a hub (every box attached at once,
// served side by side) and on a line (box after box). Every box gets a row
// of its own, whole: its SN and its wired address from the same row.
TEST(ApplyLedgerE2e, RunsAtOnceOnOneLedgerGiveEachRowToOneBox) {
  constexpr int kRows = 200;
  struct Case {
    const char* name;
    int runs;
    std::vector<std::string> simArgs;  // each run's simulator, kRows / runs boxes
    std::vector<std::string> runArgs;
  };
  const std::vector<Case> cases = {
      {"two runs, a hub of 100 boxes each",
       2,
       {"--boxes", "100", "--restart-seconds", "0.1"},
       {"--jobs", "8"}},
      // A box leaves once idle for a while: long enough that a worker that
      // waits for the ledger behind seven others (a loaded machine, the
      // sanitizers) is not taken for one whose box was unplugged.
      {"eight runs, a line of 25 boxes each",
       8,
       {"--batch", "--boxes", "25", "--batch-leave-after", "1", "--batch-gap", "0",
        "--restart-seconds", "0.1"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int boxesEach = kRows / c.runs;
    PrivateDir shared;
    ASSERT_FALSE(shared.Path().empty());
    Station station(shared.Path(), {.rows = kRows, .firmwareBytes = 16});
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (int i = 0; i < c.runs; ++i) {
      std::vector<std::string> args = {"--no-announce"};
      args.insert(args.end(), c.simArgs.begin(), c.simArgs.end());
      sims.push_back(std::make_unique<SimProcess>(args));
      ASSERT_TRUE(sims.back()->Ready()) << sims.back()->Error();
    }
    std::vector<std::unique_ptr<CliProcess>> runs;
    std::vector<std::string> args = station.Args({"--each"});
    args.insert(args.end(), c.runArgs.begin(), c.runArgs.end());
    for (const auto& sim : sims) {
      runs.push_back(std::make_unique<CliProcess>(sim->RuntimeDir(), args));
      ASSERT_TRUE(runs.back()->Started());
    }
    // A run ends by itself once no row is left; one whose boxes are all done
    // while another still works on the last rows waits for more boxes.
    // A line serves its boxes one after the other, each staying a second
    // idle: the wait is for the whole line, not for one exchange.
    std::vector<CliResult> results;
    for (auto& run : runs) {
      const bool served = SimProcess::WaitFor(
          [&] {
            return Occurrences(run->OutSoFar(), "  ok  ") >= static_cast<size_t>(boxesEach) ||
                   run->Ended();
          },
          std::chrono::minutes(3));
      EXPECT_TRUE(served) << run->OutSoFar() << run->ErrSoFar();
    }
    for (auto& run : runs) {
      run->Signal(SIGINT);
      results.push_back(run->Finish());
      EXPECT_EQ(results.back().exitCode, 0) << Trace(results.back());
      EXPECT_NE(results.back().out.find(std::to_string(boxesEach) +
                                        " boxes: " + std::to_string(boxesEach) + " ok, 0 failed"),
                std::string::npos)
          << Trace(results.back());
    }

    std::vector<const SimProcess*> all;
    for (const auto& sim : sims)
      all.push_back(sim.get());
    const auto held = Holdings(all);
    ASSERT_EQ(held.size(), static_cast<size_t>(kRows));
    std::set<std::string> sns;
    for (const Held& box : held) {
      sns.insert(box.sn);
      // Both values from one row.
      const int row = box.sn.size() == 7 ? std::atoi(box.sn.c_str() + 3) : 0;
      EXPECT_EQ(box.ip, WiredIp(row)) << box.box << " holds " << box.sn;
    }
    EXPECT_EQ(sns.size(), static_cast<size_t>(kRows));
    EXPECT_FALSE(sns.contains(""));
    const LedgerView ledger = ShowLedger(shared.Path(), station.Ledger());
    ExpectBoxesAgreeWithLedger(held, ledger, kRows);
    EXPECT_EQ(ledger.Count("spent"), kRows);
    // Each row in exactly one box attempt.
    const CliResult exported =
        RunCli(shared.Path(), {"ledger", "export", "--ledger", station.Ledger()});
    ASSERT_EQ(exported.exitCode, 0) << Trace(exported);
    const auto records = ExportedAttempts(exported.out);
    ASSERT_TRUE(records) << exported.out;
    std::map<std::string, int> attempts;
    for (const json& record : *records)
      ++attempts[record["values"].value("key", "")];
    EXPECT_EQ(attempts.size(), static_cast<size_t>(kRows));
    for (const auto& [key, count] : attempts)
      EXPECT_EQ(count, 1) << key;
  }
}

// ---------------------------------------------------------------------------
// (e) A row whose box failed after its values went is failed: not given
// again, unless --retry, which gives it to the next box before the free rows.
TEST(ApplyLedgerE2e, RetryGivesAFailedRowToTheNextBox) {
  // Box 2 refuses the remote-printing settings: its row is failed.
  SimProcess line({"--no-announce", "--batch", "--boxes", "3", "--batch-leave-after", "0.3",
                   "--batch-gap", "0", "--restart-seconds", "0.1", "--box-fault",
                   "2:51:refuse:-3"});
  ASSERT_TRUE(line.Ready()) << line.Error();
  Station station(line.RuntimeDir(), {.rows = 4});
  CliProcess first(line.RuntimeDir(), station.Args({"--each"}));
  ASSERT_TRUE(first.Started());
  const bool threeBoxes =
      SimProcess::WaitFor([&] { return Occurrences(first.OutSoFar(), "SIM000") >= 3; });
  first.Signal(SIGINT);
  const CliResult firstRun = first.Finish();
  ASSERT_TRUE(threeBoxes) << Trace(firstRun);
  EXPECT_NE(firstRun.out.find("SIM0002  FAILED at remote: the box refused (code -3); " + Sn(2) +
                              " is spent"),
            std::string::npos)
      << Trace(firstRun);
  LedgerView ledger = ShowLedger(line.RuntimeDir(), station.Ledger());
  ASSERT_TRUE(ledger.ok) << ledger.error;
  EXPECT_EQ(ledger.StateOf(Sn(2)), "failed");
  EXPECT_EQ(ledger.StateOf(Sn(3)), "spent");
  EXPECT_EQ(ledger.StateOf(Sn(4)), "free");

  // Without --retry the next box gets the free row; with it, the failed one.
  struct Case {
    const char* name;
    bool retry;
    int row;
  };
  for (const Case& c : {Case{"without --retry", false, 4}, Case{"with --retry", true, 2}}) {
    SCOPED_TRACE(c.name);
    SimProcess next({"--no-announce"});
    ASSERT_TRUE(next.Ready()) << next.Error();
    // Each case starts from the ledger of the first run.
    const std::string ledgerCopy = station.Path(std::string("ledger-") + (c.retry ? "r" : "n"));
    std::filesystem::copy_file(station.Ledger(), ledgerCopy);
    if (std::filesystem::exists(station.Ledger() + "-wal")) {
      std::filesystem::copy_file(station.Ledger() + "-wal", ledgerCopy + "-wal");
    }
    chmod(ledgerCopy.c_str(), 0600);
    std::vector<std::string> args =
        station.Args(c.retry ? std::vector<std::string>{"--retry"} : std::vector<std::string>{});
    *(std::find(args.begin(), args.end(), station.Ledger())) = ledgerCopy;
    const auto run = RunCli(next.RuntimeDir(), args);
    EXPECT_EQ(run.exitCode, 0) << Trace(run);
    const json box = next.Box();
    EXPECT_EQ(box["mqtt"]["mqtt.ini"]["devsno"], Sn(c.row)) << Trace(run);
    EXPECT_EQ(box["eth0"]["ip"], WiredIp(c.row));
    const LedgerView after = ShowLedger(next.RuntimeDir(), ledgerCopy);
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ(after.StateOf(Sn(c.row)), "spent");
    EXPECT_EQ(after.StateOf(Sn(2)), c.retry ? "spent" : "failed");
    EXPECT_EQ(after.Count("spent"), 3);
    // (The failed box, set aside, holds the wired address of row 2 as well.)
    ExpectBoxesAgreeWithLedger(Holdings({&next}), after, 4);
  }
}

// A box that failed after its SN went (it left at the restart) and comes
// back holds a failed row: it is not set up again, unless --retry, which
// gives it its own row again, not the next free one.
TEST(ApplyLedgerE2e, AFailedBoxThatComesBackGetsItsOwnRowOnlyWithRetry) {
  struct Case {
    const char* name;
    bool retry;
    int settings;       // remote-printing settings the box got over both runs
    const char* state;  // QX-0001 at the end
  };
  // (The box leaves at the first restart only: the second one goes through.)
  for (const Case& c :
       {Case{"without --retry", false, 1, "failed"}, Case{"with --retry", true, 2, "spent"}}) {
    SCOPED_TRACE(c.name);
    SimProcess sim({"--no-announce", "--replug-seconds", "0.2", "--fault", "3:unplug-after:0"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    Station station(sim.RuntimeDir(), {});
    const auto first = RunCli(sim.RuntimeDir(), station.Args({}));
    EXPECT_NE(first.out.find("SIM0001  FAILED at restart"), std::string::npos) << Trace(first);
    ASSERT_TRUE(SimProcess::WaitFor([&] {
      const json box = sim.Box();
      return box["unplugs"].get<int>() >= 1 && box["present"] == true;
    })) << sim.Box().dump();
    EXPECT_EQ(ShowLedger(sim.RuntimeDir(), station.Ledger()).StateOf(Sn(1)), "failed");

    const auto again = RunCli(
        sim.RuntimeDir(),
        station.Args(c.retry ? std::vector<std::string>{"--retry"} : std::vector<std::string>{}));
    if (!c.retry) {
      EXPECT_EQ(again.exitCode, 0) << Trace(again);
      EXPECT_NE(again.err.find("this box is already done (" + Sn(1) + "): unplug it"),
                std::string::npos)
          << Trace(again);
    } else {
      EXPECT_EQ(again.exitCode, 0) << Trace(again);
      EXPECT_NE(again.out.find("SIM0001  ok  " + Sn(1) + "  "), std::string::npos) << Trace(again);
    }
    const json box = sim.Box();
    EXPECT_EQ(box["mqtt"]["mqtt.ini"]["devsno"], Sn(1));
    EXPECT_EQ(box["eth0"]["ip"], WiredIp(1));
    EXPECT_EQ(Requests(box, "51"), c.settings);
    const LedgerView ledger = ShowLedger(sim.RuntimeDir(), station.Ledger());
    ASSERT_TRUE(ledger.ok) << ledger.error;
    EXPECT_EQ(ledger.StateOf(Sn(1)), c.state);
    EXPECT_EQ(ledger.StateOf(Sn(2)), "free");
    ExpectBoxesAgreeWithLedger(Holdings({&sim}), ledger, 3);
  }
}

}  // namespace
}  // namespace qx740::e2e

namespace qx740::e2e {
namespace {

// `apply` without --values on a ledger that holds rows: its arguments.
std::vector<std::string> LedgerArgs(const Station& station, const std::vector<std::string>& more) {
  std::vector<std::string> args = {"apply",     station.Path("profile.ini"),
                                   "--secrets", station.Path("secrets.ini"),
                                   "--ledger",  station.Ledger()};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// ---------------------------------------------------------------------------
// (f) Rows imported once (`ledger import`) are given by two stations at once
// that have no copy of the CSV: each box gets one row, whole, and the ledger
// names the station that served it, in `ledger show` (its column, its JSON
// and its count per station) and in every exported attempt.
TEST(ApplyLedgerE2e, ImportedRowsGoToTheBoxesOfStationsWithoutACsvAndEachNamesItsStation) {
  constexpr int kRows = 10;
  PrivateDir shared;
  ASSERT_FALSE(shared.Path().empty());
  Station station(shared.Path(), {.rows = kRows, .firmwareBytes = 16, .restart = false});
  const CliResult imported = RunCli(
      shared.Path(), {"ledger", "import", station.Path("rows.csv"), "--ledger", station.Ledger()});
  ASSERT_EQ(imported.exitCode, 0) << Trace(imported);
  EXPECT_NE(imported.out.find("10 rows of "), std::string::npos) << imported.out;
  EXPECT_NE(imported.out.find(": 10 new"), std::string::npos) << imported.out;
  // The stations' CSV is gone: only the ledger has the rows.
  std::filesystem::remove(station.Path("rows.csv"));

  const std::vector<std::string> names = {"line-A", "line-B"};
  std::vector<std::unique_ptr<SimProcess>> sims;
  std::vector<std::unique_ptr<CliProcess>> runs;
  for (size_t i = 0; i < names.size(); ++i) {
    sims.push_back(std::make_unique<SimProcess>(
        std::vector<std::string>{"--no-announce", "--batch", "--boxes", std::to_string(kRows),
                                 "--batch-leave-after", "0.05", "--batch-gap", "0"}));
    ASSERT_TRUE(sims.back()->Ready()) << sims.back()->Error();
  }
  for (size_t i = 0; i < names.size(); ++i) {
    runs.push_back(std::make_unique<CliProcess>(
        sims[i]->RuntimeDir(), LedgerArgs(station, {"--each", "--station", names[i]})));
    ASSERT_TRUE(runs.back()->Started());
  }
  std::map<std::string, std::string> stationOfSn;  // by what the boxes hold
  std::map<std::string, int> boxesOf;
  std::vector<Held> held;
  for (size_t i = 0; i < names.size(); ++i) {
    const CliResult run = runs[i]->Finish();
    EXPECT_EQ(run.exitCode, 0) << Trace(run);
    EXPECT_NE(run.err.find("every row is spent"), std::string::npos) << Trace(run);
    for (const Held& box : Holdings({sims[i].get()})) {
      held.push_back(box);
      if (box.sn.empty()) continue;
      stationOfSn[box.sn] = names[i];
      ++boxesOf[names[i]];
      const int row = std::atoi(box.sn.c_str() + 3);
      EXPECT_EQ(box.ip, WiredIp(row)) << box.box << " holds " << box.sn;
    }
  }
  EXPECT_EQ(stationOfSn.size(), static_cast<size_t>(kRows));
  const LedgerView ledger = ShowLedger(shared.Path(), station.Ledger());
  ExpectBoxesAgreeWithLedger(held, ledger, kRows);
  EXPECT_EQ(ledger.Count("spent"), kRows);
  for (const auto& [sn, name] : stationOfSn) {
    ASSERT_TRUE(ledger.rows.contains(sn)) << sn;
    EXPECT_EQ(ledger.rows.at(sn)["station"], name) << sn;
    // The row says which CSV it came from, though no station had it.
    EXPECT_EQ(ledger.rows.at(sn)["file"], station.Path("rows.csv")) << sn;
  }
  const CliResult shown = RunCli(shared.Path(), {"ledger", "show", "--ledger", station.Ledger()});
  ASSERT_EQ(shown.exitCode, 0) << Trace(shown);
  EXPECT_NE(shown.out.find("STATION"), std::string::npos) << shown.out;
  for (const std::string& name : names) {
    const int rows = boxesOf[name];
    const std::string count =
        "station " + name + ": " + std::to_string(rows) + (rows == 1 ? " row\n" : " rows\n");
    if (rows > 0) {
      EXPECT_NE(shown.out.find(count), std::string::npos) << shown.out;
    }
  }
  // Every attempt names its station, the one whose box holds the row.
  const CliResult exported =
      RunCli(shared.Path(), {"ledger", "export", "--ledger", station.Ledger()});
  ASSERT_EQ(exported.exitCode, 0) << Trace(exported);
  std::istringstream lines(exported.out);
  int attempts = 0;
  for (std::string line; std::getline(lines, line);) {
    const json record = json::parse(line, nullptr, false);
    ASSERT_TRUE(record.is_object()) << line;
    ASSERT_TRUE(record["values"].is_object()) << line;
    ++attempts;
    EXPECT_EQ(record["station"], stationOfSn[record["values"]["key"].get<std::string>()]) << line;
  }
  EXPECT_EQ(attempts, kRows);
}

// ---------------------------------------------------------------------------
// (g) `ledger import` refuses a CSV that repeats a key or an address, naming
// both lines, and imports nothing; a later import adds new rows and gives a
// free row its new values, but a row given out keeps what its box got.
TEST(ApplyLedgerE2e, ImportRefusesRepeatsAndKeepsWhatRowsGivenOutWereGiven) {
  PrivateDir dir;
  ASSERT_FALSE(dir.Path().empty());
  Station station(dir.Path(), {.rows = 2, .firmwareBytes = 16, .restart = false});
  struct Case {
    const char* name;
    std::string csv;
    std::string expected;
  };
  const std::vector<Case> refused = {
      {"a device_sn twice", "device_sn,wired_ip\nQX-1,10.0.0.1\nQX-2,10.0.0.2\nQX-1,10.0.0.3\n",
       "on line 2 and on line 4"},
      {"a wired_ip twice", "device_sn,wired_ip\nQX-1,10.0.0.1\nQX-2,10.0.0.1\n",
       "on line 2 and on line 3"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    WriteText(station.Path("bad.csv"), c.csv);
    const CliResult run = RunCli(
        dir.Path(), {"ledger", "import", station.Path("bad.csv"), "--ledger", station.Ledger()});
    EXPECT_EQ(run.exitCode, kExitUsage) << Trace(run);
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was imported"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(station.Ledger()));
  }

  // Two rows in; the one box takes the first.
  ASSERT_EQ(RunCli(dir.Path(),
                   {"ledger", "import", station.Path("rows.csv"), "--ledger", station.Ledger()})
                .exitCode,
            0);
  SimProcess sim({"--no-announce"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  const CliResult applied = RunCli(sim.RuntimeDir(), LedgerArgs(station, {}));
  ASSERT_EQ(applied.exitCode, 0) << Trace(applied);
  ASSERT_EQ(sim.Box()["mqtt"]["mqtt.ini"]["devsno"], Sn(1));
  ASSERT_EQ(sim.Box()["eth0"]["ip"], WiredIp(1));

  // A new key with the address the box of row 1 got: refused by the
  // import and by a run that brings the CSV, naming the row that keeps it.
  WriteText(station.Path("clash.csv"), "device_sn,wired_ip\nQX-0009," + WiredIp(1) + "\n");
  const std::string clash =
      "clash.csv:2: wired_ip " + WiredIp(1) + " is the address of " + Sn(1) + " in the ledger";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ledger", "import", station.Path("clash.csv"), "--ledger",
                                 station.Ledger()},
        LedgerArgs(station, {"--values", station.Path("clash.csv")})}) {
    const CliResult run = RunCli(sim.RuntimeDir(), args);
    EXPECT_EQ(run.exitCode, kExitUsage) << Trace(run);
    EXPECT_NE(run.err.find(clash), std::string::npos) << run.err;
  }
  EXPECT_EQ(Requests(sim.Box(), "20"), 1) << sim.Box().dump();
  EXPECT_EQ(ShowLedger(dir.Path(), station.Ledger()).rows.count("QX-0009"), 0u);

  // Both rows get new addresses, and a third row comes.
  WriteText(station.Path("more.csv"), "device_sn,wired_ip\n" + Sn(1) + ",10.9.0.1\n" + Sn(2) +
                                          ",10.9.0.2\n" + Sn(3) + ",10.9.0.3\n");
  const CliResult again = RunCli(
      dir.Path(), {"ledger", "import", station.Path("more.csv"), "--ledger", station.Ledger()});
  ASSERT_EQ(again.exitCode, 0) << Trace(again);
  EXPECT_NE(again.out.find("1 new, 1 free (their values taken), 1 given out already"),
            std::string::npos)
      << again.out;
  const LedgerView ledger = ShowLedger(dir.Path(), station.Ledger());
  ASSERT_TRUE(ledger.ok) << ledger.error;
  ASSERT_EQ(ledger.rows.size(), 3u);
  EXPECT_EQ(ledger.rows.at(Sn(1))["fields"]["wired_ip"], WiredIp(1));
  EXPECT_EQ(ledger.rows.at(Sn(1))["state"], "spent");
  EXPECT_EQ(ledger.rows.at(Sn(2))["fields"]["wired_ip"], "10.9.0.2");
  EXPECT_EQ(ledger.rows.at(Sn(3))["state"], "free");
  ExpectBoxesAgreeWithLedger(Holdings({&sim}), ledger, 3);
}

// ---------------------------------------------------------------------------
// (h) A ledger row that does not fit the profile is a problem, naming the
// CSV and line it came from, before any box is touched; a ledger without
// rows gives every box the profile alone.
TEST(ApplyLedgerE2e, LedgerRowsThatDoNotFitTheProfileAreRefusedBeforeAnyBoxIsTouched) {
  struct Case {
    const char* name;
    std::string csv;       // imported; empty: nothing imported
    std::string expected;  // in stderr; empty: the run serves the box
  };
  const std::vector<Case> cases = {
      {"a Device SN too long for the box",
       "device_sn,wired_ip\nQX-1,10.0.0.1\n" + std::string(40, 'S') + ",10.0.0.2\n",
       "rows.csv:3: "},
      {"a column the profile has no place for", "device_sn,wifi_ip\nQX-1,10.0.1.1\n",
       "rows.csv:1: column wifi_ip needs"},
      {"no rows imported", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimProcess sim({"--no-announce"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    Station station(sim.RuntimeDir(), {.rows = 1, .firmwareBytes = 16, .restart = false});
    if (!c.csv.empty()) {
      WriteText(station.Path("rows.csv"), c.csv);
      const CliResult imported =
          RunCli(sim.RuntimeDir(),
                 {"ledger", "import", station.Path("rows.csv"), "--ledger", station.Ledger()});
      ASSERT_EQ(imported.exitCode, 0) << Trace(imported);
    }
    if (c.expected.empty()) {
      const CliResult run = RunCli(sim.RuntimeDir(), LedgerArgs(station, {}));
      EXPECT_EQ(run.exitCode, 0) << Trace(run);
      const json box = sim.Box();
      EXPECT_EQ(box["eth0"]["ip"], "192.168.10.50") << box.dump();
      EXPECT_EQ(Requests(box, "20"), 1);
      continue;
    }
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--each"},
          std::vector<std::string>{"--each", "--dry-run"}}) {
      const CliResult run = RunCli(sim.RuntimeDir(), LedgerArgs(station, mode));
      EXPECT_EQ(run.exitCode, kExitUsage) << Trace(run);
      EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("nothing was sent"), std::string::npos) << run.err;
    }
    EXPECT_EQ(RequestCount(sim.Box()), 0) << sim.Box().dump();
    EXPECT_EQ(ShowLedger(sim.RuntimeDir(), station.Ledger()).Count("free"),
              static_cast<int>(std::count(c.csv.begin(), c.csv.end(), '\n')) - 1);
  }
}

}  // namespace
}  // namespace qx740::e2e
