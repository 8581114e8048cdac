// Several stations, one ledger on PostgreSQL: each station is a real
// `qx740ctl apply --each` with a qx740-sim batch of its own, all drawing
// rows from one database of a server the test starts itself
// (tests/unit/postgres_server.h). What each box holds is read from the
// simulators' state files; the ledger's record from `qx740ctl ledger show`.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/cli_run.h"
#include "e2e/ledger_view.h"
#include "e2e/sim_process.h"
#include "unit/postgres_server.h"

namespace qx740::e2e {
namespace {

using nlohmann::json;
using qx740::testing::PostgresServer;

void WriteText(const std::string& path, const std::string& text) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  chmod(path.c_str(), 0600);
}

std::string Sn(int row) {
  return "QX-" + std::to_string(5000 + row);
}
std::string WiredIp(int row) {
  return "10.20." + std::to_string(row / 200) + "." + std::to_string(row % 200 + 1);
}

// A station: a simulator batch of its own and the files of its run. Every
// station has the same CSV (each station keeps its copy).
class Station {
 public:
  // line: the boxes come one after another (else all are attached at once,
  // as on a hub).
  Station(int boxes, int rows, const std::vector<std::string>& faults = {}, bool line = true,
          double leaveAfter = 0.5) {
    std::vector<std::string> args = {"--no-announce", "--boxes", std::to_string(boxes)};
    if (line) {
      args.insert(args.end(), {"--batch", "--batch-gap", "0.05", "--batch-leave-after",
                               std::to_string(leaveAfter)});
    }
    args.insert(args.end(), faults.begin(), faults.end());
    sim_ = std::make_unique<SimProcess>(args);
    if (!sim_->Ready()) return;
    WriteText(Path("profile.ini"),
              "[wired]\nip = 192.168.10.50\nmask = 255.255.255.0\ngateway = 192.168.10.1\n"
              "dns = 192.168.10.1\n\n[remote]\napp_id = app-17\n"
              "server_url = mqtts://broker.example.com:8883\n");
    WriteText(Path("secrets.ini"), "app_key = key-Station-77\n");
    std::string csv = "device_sn,wired_ip\n";
    for (int row = 1; row <= rows; ++row)
      csv += Sn(row) + "," + WiredIp(row) + "\n";
    WriteText(Path("sns.csv"), csv);
  }

  bool Ready() const { return sim_->Ready(); }
  std::string Error() const { return sim_->Error(); }
  SimProcess& Sim() { return *sim_; }
  std::string Path(const std::string& name) const { return sim_->RuntimeDir() + "/" + name; }

  void Start(const std::string& ledger) {
    run_ = std::make_unique<CliProcess>(
        sim_->RuntimeDir(),
        std::vector<std::string>{"apply", Path("profile.ini"), "--secrets", Path("secrets.ini"),
                                 "--values", Path("sns.csv"), "--ledger", ledger, "--each"});
  }
  // Without a copy of the CSV: the rows the ledger holds, under a name.
  void StartFromLedger(const std::string& ledger, const std::string& name) {
    run_ = std::make_unique<CliProcess>(
        sim_->RuntimeDir(),
        std::vector<std::string>{"apply", Path("profile.ini"), "--secrets", Path("secrets.ini"),
                                 "--ledger", ledger, "--each", "--station", name});
  }
  CliProcess& Run() { return *run_; }

 private:
  std::unique_ptr<SimProcess> sim_;
  std::unique_ptr<CliProcess> run_;
};

// What one box holds: its SN (empty: none) and wired address, and how
// often it was sent each.
struct BoxHeld {
  std::string device;  // as the ledger names it
  std::string sn;
  std::string wiredIp;
  int remoteSets = 0;
  int wiredSets = 0;
};

std::vector<BoxHeld> Held(Station& station) {
  std::vector<BoxHeld> boxes;
  const json state = station.Sim().State();
  for (size_t i = 0; i < state["boxes"].size(); ++i) {
    const json& box = state["boxes"][i];
    BoxHeld held;
    held.device = "virtual:" + station.Sim().SocketPath(static_cast<int>(i) + 1);
    if (box["mqtt"].contains("mqtt.ini")) held.sn = box["mqtt"]["mqtt.ini"]["devsno"];
    held.remoteSets = box["requests"].value("51", 0);
    held.wiredSets = box["requests"].value("20", 0);
    if (held.wiredSets > 0) held.wiredIp = box["eth0"]["ip"];
    boxes.push_back(held);
  }
  return boxes;
}

// The ledger's rows by key, through qx740ctl ledger show --json.
std::map<std::string, json> LedgerRows(const std::string& dir, const std::string& ledger) {
  const CliResult show = RunCli(dir, {"--json", "ledger", "show", "--ledger", ledger});
  EXPECT_EQ(show.exitCode, 0) << Trace(show);
  std::map<std::string, json> rows;
  const json listed = json::parse(show.out, nullptr, false);
  if (!listed.is_object()) return rows;
  for (const auto& row : listed["rows"])
    rows[row["key"].get<std::string>()] = row;
  return rows;
}

// The process ids of a station's workers (its children serving a box).
std::vector<pid_t> Workers(pid_t station) {
  std::vector<pid_t> workers;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string text;
    if (!std::getline(in, text) || text.rfind(')') == std::string::npos) continue;
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string state;
    pid_t parent = 0;
    if (fields >> state >> parent && parent == station) workers.push_back(std::stoi(name));
  }
  return workers;
}

struct Servers {
  PostgresServer postgres;
  std::string ledger;
};

std::string SkipOrStart(Servers& servers) {
  if (!servers.postgres.SkipReason().empty()) return servers.postgres.SkipReason();
  if (servers.postgres.Error().empty() && servers.postgres.CreateDatabase("line"))
    servers.ledger = servers.postgres.Uri("line");
  return {};
}

// Three stations at once on one ledger of 60 rows: every row goes to one
// box, no SN is on two boxes, and each box has the wired address of the
// row whose SN it holds.
TEST(LedgerStations, ThreeStationsShareOneLedgerAndNoRowGoesTwice) {
  Servers servers;
  if (const auto skip = SkipOrStart(servers); !skip.empty()) GTEST_SKIP() << skip;
  ASSERT_FALSE(servers.ledger.empty()) << servers.postgres.Error() << servers.postgres.Log();
  constexpr int kRows = 60;
  std::vector<std::unique_ptr<Station>> stations;
  for (int s = 0; s < 3; ++s) {
    stations.push_back(std::make_unique<Station>(kRows, kRows));
    ASSERT_TRUE(stations.back()->Ready()) << stations.back()->Error();
  }
  for (auto& station : stations)
    station->Start(servers.ledger);
  std::vector<BoxHeld> all;
  for (auto& station : stations) {
    const CliResult run = station->Run().Finish();
    EXPECT_EQ(run.exitCode, 0) << Trace(run);
    EXPECT_NE(run.err.find("every row is spent"), std::string::npos) << Trace(run);
    for (const auto& box : Held(*station))
      all.push_back(box);
  }

  std::map<std::string, int> boxesWithSn;
  std::set<std::string> devices;
  size_t served = 0;
  for (const BoxHeld& box : all) {
    if (box.sn.empty()) {
      // A box that got no row got nothing of one either.
      EXPECT_EQ(box.wiredSets, 0) << box.device;
      continue;
    }
    ++served;
    ++boxesWithSn[box.sn];
    devices.insert(box.device);
    EXPECT_EQ(box.remoteSets, 1) << box.device;
    EXPECT_EQ(box.wiredSets, 1) << box.device;
    const int row = std::stoi(box.sn.substr(3)) - 5000;
    EXPECT_EQ(box.wiredIp, WiredIp(row)) << box.device << " holds " << box.sn;
  }
  EXPECT_EQ(served, static_cast<size_t>(kRows));
  EXPECT_EQ(boxesWithSn.size(), static_cast<size_t>(kRows));
  for (const auto& [sn, count] : boxesWithSn)
    EXPECT_EQ(count, 1) << sn << " is on " << count << " boxes";

  // The ledger agrees: each row spent, by the box that holds its SN.
  const auto rows = LedgerRows(stations[0]->Sim().RuntimeDir(), servers.ledger);
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
  for (const BoxHeld& box : all) {
    if (box.sn.empty()) continue;
    ASSERT_TRUE(rows.contains(box.sn)) << box.sn;
    EXPECT_EQ(rows.at(box.sn)["state"], "spent") << box.sn;
    EXPECT_EQ(rows.at(box.sn)["device"], box.device) << box.sn;
  }
  // More than one station did some of the work.
  int stationsThatServed = 0;  // of the three
  for (auto& station : stations) {
    for (const auto& box : Held(*station)) {
      if (!box.sn.empty()) {
        ++stationsThatServed;
        break;
      }
    }
  }
  EXPECT_GE(stationsThatServed, 2);
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
    ++count;
  return count;
}

// Five stations, none with a copy of the CSV, on one ledger of 208 rows
// imported once: four lines of 50 boxes (box after box) and a hub of 8
// boxes attached at once, served side by side. 208 distinct SNs on the 208
// boxes, each box with the wired address of its SN's row, and the ledger
// has every row spent, by the station whose box holds it.
TEST(LedgerStations, FiveStationsOnRowsImportedOnceGiveEachRowToOneBox) {
  Servers servers;
  if (const auto skip = SkipOrStart(servers); !skip.empty()) GTEST_SKIP() << skip;
  ASSERT_FALSE(servers.ledger.empty()) << servers.postgres.Error() << servers.postgres.Log();
  constexpr int kLines = 4;
  constexpr int kLineBoxes = 50;
  constexpr int kHubBoxes = 8;
  constexpr int kRows = kLines * kLineBoxes + kHubBoxes;
  std::vector<std::unique_ptr<Station>> stations;
  std::vector<std::string> names;
  for (int s = 0; s <= kLines; ++s) {
    const bool hub = s == kLines;
    stations.push_back(std::make_unique<Station>(hub ? kHubBoxes : kLineBoxes, kRows,
                                                 std::vector<std::string>{}, !hub, 0.05));
    ASSERT_TRUE(stations.back()->Ready()) << stations.back()->Error();
    names.push_back(hub ? "hub" : "line-" + std::to_string(s + 1));
  }
  const CliResult imported =
      RunCli(stations[0]->Sim().RuntimeDir(),
             {"ledger", "import", stations[0]->Path("sns.csv"), "--ledger", servers.ledger});
  ASSERT_EQ(imported.exitCode, 0) << Trace(imported);
  for (auto& station : stations)
    std::filesystem::remove(station->Path("sns.csv"));
  for (size_t s = 0; s < stations.size(); ++s)
    stations[s]->StartFromLedger(servers.ledger, names[s]);

  // Every box done (its summary printed) while boxes keep being done; a
  // station whose boxes are all done waits for more, so each is then ended.
  const auto okLines = [&] {
    size_t ok = 0;
    for (auto& station : stations)
      ok += Occurrences(station->Run().OutSoFar(), "  ok  ");
    return ok;
  };
  for (size_t done = 0;;) {
    const size_t before = done;
    const bool moved = SimProcess::WaitFor([&] {
      done = okLines();
      return done >= static_cast<size_t>(kRows) || done > before;
    });
    if (!moved || done >= static_cast<size_t>(kRows)) break;
  }
  std::map<std::string, std::string> stationOfSn;
  std::map<std::string, int> boxesWithSn;
  size_t boxes = 0;
  for (size_t s = 0; s < stations.size(); ++s) {
    stations[s]->Run().Signal(SIGINT);
    const CliResult run = stations[s]->Run().Finish();
    EXPECT_EQ(run.exitCode, 0) << names[s] << ": " << Trace(run);
    for (const BoxHeld& box : Held(*stations[s])) {
      ++boxes;
      ASSERT_FALSE(box.sn.empty()) << names[s] << ": " << box.device << " got no row";
      ++boxesWithSn[box.sn];
      stationOfSn[box.sn] = names[s];
      EXPECT_EQ(box.remoteSets, 1) << box.device;
      const int row = std::stoi(box.sn.substr(3)) - 5000;
      EXPECT_EQ(box.wiredIp, WiredIp(row)) << box.device << " holds " << box.sn;
    }
  }
  EXPECT_EQ(boxes, static_cast<size_t>(kRows));
  EXPECT_EQ(boxesWithSn.size(), static_cast<size_t>(kRows));
  for (const auto& [sn, count] : boxesWithSn)
    EXPECT_EQ(count, 1) << sn << " is on " << count << " boxes";

  const auto rows = LedgerRows(stations[0]->Sim().RuntimeDir(), servers.ledger);
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
  std::map<std::string, int> rowsOf;
  for (const auto& [key, row] : rows) {
    EXPECT_EQ(row["state"], "spent") << key;
    EXPECT_EQ(row["station"], stationOfSn[key]) << key;
    ++rowsOf[stationOfSn[key]];
  }
  // The summary's count per station is what the stations' boxes hold.
  const CliResult shown = RunCli(stations[0]->Sim().RuntimeDir(),
                                 {"--json", "ledger", "show", "--ledger", servers.ledger});
  const json listed = json::parse(shown.out, nullptr, false);
  ASSERT_TRUE(listed.is_object()) << Trace(shown);
  for (const auto& [name, count] : rowsOf)
    EXPECT_EQ(listed["stations"].value(name, 0), count) << name;
  // Each row in exactly one box attempt, and that attempt names its station.
  const CliResult exported =
      RunCli(stations[0]->Sim().RuntimeDir(), {"ledger", "export", "--ledger", servers.ledger});
  ASSERT_EQ(exported.exitCode, 0) << Trace(exported);
  const auto records = ExportedAttempts(exported.out);
  ASSERT_TRUE(records) << exported.out;
  std::map<std::string, int> attempts;
  for (const json& record : *records) {
    const std::string key = record["values"]["key"];
    ++attempts[key];
    EXPECT_EQ(record["station"], stationOfSn[key]) << record.dump();
  }
  EXPECT_EQ(attempts.size(), static_cast<size_t>(kRows));
  for (const auto& [key, count] : attempts)
    EXPECT_EQ(count, 1) << key;
}

// The server stops in the middle of the run and starts again: no box holds
// values of a row the ledger does not have as spent, no SN is on two boxes,
// and the stations wait, say so, and go on to the end.
TEST(LedgerStations, TheServerStoppedMidRunSendsNoValueWithoutSpent) {
  Servers servers;
  if (const auto skip = SkipOrStart(servers); !skip.empty()) GTEST_SKIP() << skip;
  ASSERT_FALSE(servers.ledger.empty()) << servers.postgres.Error() << servers.postgres.Log();
  constexpr int kRows = 24;
  std::vector<std::unique_ptr<Station>> stations;
  for (int s = 0; s < 2; ++s) {
    stations.push_back(std::make_unique<Station>(kRows + 10, kRows));
    ASSERT_TRUE(stations.back()->Ready()) << stations.back()->Error();
  }
  for (auto& station : stations)
    station->Start(servers.ledger);

  // A few boxes done, then the server goes.
  const bool someDone = SimProcess::WaitFor([&] {
    int withSn = 0;
    for (auto& station : stations) {
      for (const auto& box : Held(*station))
        withSn += box.sn.empty() ? 0 : 1;
    }
    return withSn >= 4;
  });
  ASSERT_TRUE(someDone);
  ASSERT_TRUE(servers.postgres.Stop()) << servers.postgres.Log();
  const bool bothNoticed = SimProcess::WaitFor([&] {
    for (auto& station : stations) {
      if (station->Run().ErrSoFar().find("is unreachable") == std::string::npos) return false;
    }
    return true;
  });
  ASSERT_TRUE(servers.postgres.Start()) << servers.postgres.Log();
  EXPECT_TRUE(bothNoticed);

  std::vector<BoxHeld> all;
  for (auto& station : stations) {
    const CliResult run = station->Run().Finish();
    // The wait was shown, and the station went on once the server was back.
    EXPECT_NE(run.err.find("trying again in 2 s"), std::string::npos) << Trace(run);
    EXPECT_NE(run.err.find("is back: serving boxes again"), std::string::npos) << Trace(run);
    EXPECT_NE(run.err.find("every row is spent"), std::string::npos) << Trace(run);
    EXPECT_EQ(run.err.find("key-Station-77"), std::string::npos);
    for (const auto& box : Held(*station))
      all.push_back(box);
  }
  const auto rows = LedgerRows(stations[0]->Sim().RuntimeDir(), servers.ledger);
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
  std::map<std::string, std::string> keyOfIp;
  for (const auto& [key, row] : rows)
    keyOfIp[row["fields"]["wired_ip"].get<std::string>()] = key;
  std::map<std::string, int> boxesWithSn, boxesWithIp;
  for (const BoxHeld& box : all) {
    // Whatever of a row reached a box (its wired address, its SN), the
    // ledger has that row given out, and to this box.
    for (const std::string& value : {box.wiredIp, box.sn}) {
      if (value.empty()) continue;
      const bool isSn = value == box.sn;
      ++(isSn ? boxesWithSn : boxesWithIp)[value];
      const std::string key = isSn ? value : keyOfIp[value];
      ASSERT_TRUE(rows.contains(key)) << box.device << " holds " << value;
      const std::string state = rows.at(key)["state"];
      EXPECT_TRUE(state == "spent" || state == "failed") << key << " is " << state;
      EXPECT_EQ(rows.at(key)["device"], box.device) << key;
    }
  }
  EXPECT_FALSE(boxesWithSn.empty());
  for (const auto& held : {boxesWithSn, boxesWithIp}) {
    for (const auto& [value, count] : held)
      EXPECT_EQ(count, 1) << value << " is on " << count << " boxes";
  }
  // Every row was given out in the end.
  for (const auto& [key, row] : rows)
    EXPECT_NE(row["state"], "free") << key;
}

// A worker killed with -9 in the middle of its box: the row it had spent
// is released within the run as failed (its connection is gone), never
// given to another box; the other rows go on to one box each.
TEST(LedgerStations, AWorkerKilledMidBoxLeavesItsRowFailedAndGivenToNoOtherBox) {
  Servers servers;
  if (const auto skip = SkipOrStart(servers); !skip.empty()) GTEST_SKIP() << skip;
  ASSERT_FALSE(servers.ledger.empty()) << servers.postgres.Error() << servers.postgres.Log();
  constexpr int kRows = 6;
  // Box 2's remote step answers late: the kill falls inside it.
  Station station(kRows + 2, kRows, {"--box-fault", "2:51:delay:20000"});
  ASSERT_TRUE(station.Ready()) << station.Error();
  station.Start(servers.ledger);
  const bool inRemote = SimProcess::WaitFor([&] {
    const json box = station.Sim().Box(2);
    return box.is_object() && box["requests"].contains("51");
  });
  const auto workers = Workers(station.Run().Pid());
  ASSERT_TRUE(inRemote);
  ASSERT_EQ(workers.size(), 1u);
  kill(workers[0], SIGKILL);
  const CliResult run = station.Run().Finish();
  EXPECT_NE(run.err.find("its worker was killed (signal 9)"), std::string::npos) << Trace(run);
  EXPECT_NE(run.err.find("every row is spent"), std::string::npos) << Trace(run);

  const auto held = Held(station);
  ASSERT_GE(held.size(), 2u);
  const BoxHeld& killed = held[1];
  ASSERT_FALSE(killed.wiredIp.empty());
  const auto rows = LedgerRows(station.Sim().RuntimeDir(), servers.ledger);
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
  std::string killedKey;
  for (const auto& [key, row] : rows) {
    if (row["fields"]["wired_ip"] == killed.wiredIp) killedKey = key;
  }
  ASSERT_FALSE(killedKey.empty()) << killed.wiredIp;
  EXPECT_EQ(rows.at(killedKey)["state"], "failed");
  EXPECT_EQ(rows.at(killedKey)["device"], killed.device);
  std::map<std::string, int> onBoxes;
  for (const BoxHeld& box : held) {
    if (!box.wiredIp.empty()) ++onBoxes[box.wiredIp];
  }
  for (const auto& [key, row] : rows) {
    const std::string ip = row["fields"]["wired_ip"];
    EXPECT_EQ(onBoxes[ip], 1) << key << " (" << ip << ") is on " << onBoxes[ip] << " boxes";
    if (key != killedKey) {
      EXPECT_EQ(row["state"], "spent") << key;
    }
  }
}

}  // namespace
}  // namespace qx740::e2e
