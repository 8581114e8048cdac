// qx740ctl apply end to end: the real program sets up boxes of qx740-sim
// (one after another with --batch, as on a production line); what each box
// received is read from the simulator's state, what the tool recorded from
// its report file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/cli_run.h"
#include "e2e/ledger_view.h"
#include "e2e/sim_process.h"
#include "sim/model/base64.h"

namespace qx740::e2e {
namespace {

using nlohmann::json;

constexpr const char* kPassword = "pw-Hunter-2277";
constexpr const char* kAppKey = "key-Zq81-secret";

// The SNs of the CSV; the first fills its 32-byte field exactly.
const std::vector<std::string> kSerials = {"QX-0001-ABCDEFGHIJKLMNOPQRSTUVWX", "QX-0002",
                                           "QX-0003"};

void WriteText(const std::string& path, const std::string& text, mode_t mode = 0600) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  chmod(path.c_str(), mode);
}

std::vector<json> ReportLines(const std::string& path) {
  std::vector<json> lines;
  std::istringstream in(ReadWholeFile(path));
  for (std::string line; std::getline(in, line);) {
    lines.push_back(json::parse(line, nullptr, false));
  }
  return lines;
}

// The requests a box got, all commands together.
int RequestCount(const json& box) {
  int count = 0;
  for (const auto& [code, n] : box["requests"].items())
    count += n.get<int>();
  return count;
}

std::string DeviceSn(const json& box) {
  const json& mqtt = box["mqtt"];
  if (!mqtt.contains("mqtt.ini")) return {};
  return mqtt["mqtt.ini"]["devsno"].get<std::string>();
}

// A profile, its secrets, a firmware file and a CSV of SNs in the
// simulator's private directory.
class ApplyFiles {
 public:
  explicit ApplyFiles(const std::string& dir) : dir_(dir) {
    firmware_.resize(5000);
    for (size_t i = 0; i < firmware_.size(); ++i)
      firmware_[i] = static_cast<uint8_t>(i * 37 + 11);
    std::ofstream(Path("fw-main.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(firmware_.data()),
               static_cast<std::streamsize>(firmware_.size()));
    WriteProfile(kGoodProfile);
    WriteText(Path("secrets.ini"),
              std::string("wifi_password = ") + kPassword + "\napp_key = " + kAppKey + "\n");
    std::string csv = "device_sn\n";
    for (const auto& sn : kSerials)
      csv += sn + "\n";
    WriteText(Path("sns.csv"), csv);
  }

  static constexpr const char* kGoodProfile =
      "[firmware]\n"
      "file = fw-main.bin\n"
      "\n"
      "[wired]\n"
      "ip = 192.168.10.50\n"
      "mask = 255.255.255.0\n"
      "gateway = 192.168.10.1\n"
      "dns = 192.168.10.1\n"
      "\n"
      "[wifi]\n"
      "ssid = Office-5F\n"
      "dhcp = yes\n"
      "\n"
      "[remote]\n"
      "app_id = app-17\n"
      "server_url = mqtts://broker.example.com:8883\n"
      "\n"
      "[finish]\n"
      "restart = yes\n";

  void WriteProfile(const std::string& text) { WriteText(Path("profile.ini"), text); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  const std::vector<uint8_t>& Firmware() const { return firmware_; }

  // apply with the profile, secrets, CSV, ledger and report, and further
  // arguments.
  std::vector<std::string> Args(std::vector<std::string> more) const {
    std::vector<std::string> args = {
        "apply",    Path("profile.ini"), "--secrets", Path("secrets.ini"),
        "--values", Path("sns.csv"),     "--ledger",  Path("ledger.db"),
        "--report", Path("report.jsonl")};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

 private:
  std::string dir_;
  std::vector<uint8_t> firmware_;
};

void ExpectNoSecret(const std::string& text, const std::string& where) {
  EXPECT_EQ(text.find(kPassword), std::string::npos) << where << ": " << text;
  EXPECT_EQ(text.find(kAppKey), std::string::npos) << where << ": " << text;
}

// Three boxes on a line, one after another, each left by the operator once
// done (the simulator unplugs it a moment after its last request).
std::vector<std::string> Batch(int boxes, const std::vector<std::string>& faults = {}) {
  std::vector<std::string> args = {
      "--no-announce",       "--batch", "--boxes",           std::to_string(boxes),
      "--batch-leave-after", "0.6",     "--restart-seconds", "0.2"};
  args.insert(args.end(), faults.begin(), faults.end());
  return args;
}

TEST(ApplyE2e, BatchOfThreeGivesEachBoxItsOwnRowAndRecordsIt) {
  SimProcess sim(Batch(3));
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  ApplyFiles files(sim.RuntimeDir());

  const auto run = RunCli(sim.RuntimeDir(), files.Args({"--each", "--same-address"}));
  ASSERT_EQ(run.exitCode, 0) << Trace(run);

  const json state = sim.State();
  ASSERT_EQ(state["boxes"].size(), 3u) << state.dump();
  const auto report = ReportLines(files.Path("report.jsonl"));
  ASSERT_EQ(report.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("box " + std::to_string(i + 1));
    const json& box = state["boxes"][i];
    EXPECT_EQ(DeviceSn(box), kSerials[i]);
    EXPECT_EQ(box["mqtt"]["mqtt.ini"]["appkey"], kAppKey);
    EXPECT_EQ(box["wifi_network"]["ssid"], "Office-5F");
    EXPECT_EQ(box["wifi_network"]["password"], kPassword);
    EXPECT_EQ(box["eth0"]["ip"], "192.168.10.50");
    EXPECT_EQ(box["restarts"], 1);
    ASSERT_EQ(box["firmware"]["files"].size(), 1u);
    EXPECT_EQ(DecodeBase64(box["firmware"]["files"][0]["base64"].get<std::string>()),
              files.Firmware());
    // The settings once each: no box was set up twice.
    EXPECT_EQ(box["requests"]["51"], 1);

    const json& line = report[i];
    ASSERT_TRUE(line.is_object());
    EXPECT_EQ(line["device"], "virtual:" + sim.SocketPath(i + 1));
    EXPECT_EQ(line["ok"], true);
    EXPECT_EQ(line["version_before"], box["version"]);
    EXPECT_EQ(line["version_after"], box["version"]);
    EXPECT_EQ(line["values"]["line"], i + 2);
    EXPECT_EQ(line["values"]["fields"]["device_sn"], kSerials[i]);
    EXPECT_EQ(line["values"]["key"], kSerials[i]);
    EXPECT_EQ(line["values"]["spent"], true);
    std::vector<std::string> steps;
    for (const auto& step : line["steps"])
      steps.push_back(step["step"].get<std::string>() + "=" + step["result"].get<std::string>());
    EXPECT_EQ(steps, (std::vector<std::string>{"version=ok", "firmware=ok", "wired=ok",
                                               "wifi_join=ok", "wifi_address=ok", "remote=ok",
                                               "version=ok", "restart=ok"}));
    EXPECT_NE(run.out.find("SIM000" + std::to_string(i + 1) + "  ok  " + kSerials[i] +
                           "  (firmware 1 file, wired, wifi join, wifi address, remote, "
                           "restart)\n"),
              std::string::npos)
        << run.out;
  }
  EXPECT_NE(run.out.find("3 boxes: 3 ok, 0 failed; ledger " + files.Path("ledger.db")),
            std::string::npos)
      << run.out;
  // The ledger says the same as the boxes: each row spent, by the box that holds it.
  const LedgerView ledger = ShowLedger(sim.RuntimeDir(), files.Path("ledger.db"));
  ASSERT_TRUE(ledger.ok) << ledger.error;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ledger.StateOf(kSerials[i]), "spent");
    EXPECT_EQ(ledger.rows.at(kSerials[i])["serial"], state["boxes"][i]["name"]);
  }
  ExpectNoSecret(run.out, "stdout");
  ExpectNoSecret(run.err, "stderr");
  ExpectNoSecret(ReadWholeFile(files.Path("report.jsonl")), "report");
  EXPECT_NE(run.err.find("\aBox 3 (SIM0003) done: unplug it."), std::string::npos) << run.err;
  for (const char* file : {"report.jsonl", "ledger.db"}) {
    struct stat st {};
    ASSERT_EQ(stat(files.Path(file).c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
}

// The ledger is the record of given rows: a later run, with the CSV
// re-sorted, a new row in the middle and the other cells of the spent rows
// edited, hands out only the row no box got yet.
TEST(ApplyE2e, ARowSpentInTheLedgerIsNeverGivenAgain) {
  SimProcess first(Batch(3));
  ASSERT_TRUE(first.Ready()) << first.Error();
  ApplyFiles files(first.RuntimeDir());
  WriteText(files.Path("sns.csv"), "device_sn,wired_ip\n" + kSerials[0] + ",192.168.10.21\n" +
                                       kSerials[1] + ",192.168.10.22\n" + kSerials[2] +
                                       ",192.168.10.23\n");
  const auto firstRun = RunCli(first.RuntimeDir(), files.Args({"--each", "--same-address"}));
  ASSERT_EQ(firstRun.exitCode, 0) << Trace(firstRun);

  // A box that holds no SN yet, in a run of its own on the same ledger.
  SimProcess sim({"--no-announce"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  WriteText(files.Path("sns.csv"), "device_sn,wired_ip\n" + kSerials[2] +
                                       ",192.168.10.33\nQX-0004,192.168.10.24\n" + kSerials[0] +
                                       ",192.168.10.31\n" + kSerials[1] + ",192.168.10.32\n");
  const auto run = RunCli(sim.RuntimeDir(), files.Args({}));
  ASSERT_EQ(run.exitCode, 0) << Trace(run);
  EXPECT_EQ(DeviceSn(sim.Box()), "QX-0004");
  EXPECT_EQ(sim.Box()["eth0"]["ip"], "192.168.10.24");
  const json firstState = first.State();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(DeviceSn(firstState["boxes"][i]), kSerials[i]);
    EXPECT_EQ(firstState["boxes"][i]["eth0"]["ip"], "192.168.10.2" + std::to_string(i + 1));
  }
  // A spent row keeps the values it was given.
  const LedgerView ledger = ShowLedger(sim.RuntimeDir(), files.Path("ledger.db"));
  ASSERT_TRUE(ledger.ok) << ledger.error;
  EXPECT_EQ(ledger.Count("spent"), 4);
  EXPECT_EQ(ledger.rows.at(kSerials[0])["fields"]["wired_ip"], "192.168.10.21");

  // Now every row is spent: a run is refused before a box is touched, with
  // --each and for one box.
  SimProcess fresh({"--no-announce"});
  ASSERT_TRUE(fresh.Ready()) << fresh.Error();
  const auto each = RunCli(fresh.RuntimeDir(), files.Args({"--each", "--same-address"}));
  EXPECT_EQ(each.exitCode, kExitUsage) << Trace(each);
  EXPECT_NE(each.err.find("is spent"), std::string::npos) << each.err;
  EXPECT_EQ(RequestCount(fresh.Box()), 0);
  const auto single = RunCli(fresh.RuntimeDir(), files.Args({}));
  EXPECT_EQ(single.exitCode, kExitUsage) << Trace(single);
  EXPECT_NE(single.err.find("is spent"), std::string::npos) << single.err;
  EXPECT_EQ(RequestCount(fresh.Box()), 0) << fresh.Box().dump();
}

// One box fails at a step; the others are done. The row of a box that
// received its values is spent; a box that failed before any setting leaves
// its row to the next box, so the CSV's three rows need a fourth box.
TEST(ApplyE2e, ABoxThatFailsAStepIsReportedAndTheRunGoesOn) {
  struct Case {
    const char* name;
    std::vector<std::string> simArgs;
    std::vector<std::string> cliArgs;
    std::string step, result;
    int code, exit;
    std::string summary;
    std::vector<std::string> serials;  // what each box of the batch ends up with
  };
  const std::vector<Case> cases = {
      {"remote refused",
       {"--box-fault", "2:51:refuse:-3"},
       {},
       "remote",
       "refused",
       -3,
       kExitRefused,
       "SIM0002  FAILED at remote: the box refused (code -3); QX-0002 is spent",
       {kSerials[0], "", kSerials[2]}},
      {"firmware refused",
       {"--box-fault", "2:100:refuse:9"},
       {},
       "firmware",
       "refused",
       9,
       kExitRefused,
       "SIM0002  FAILED at firmware: the box refused (code 9); QX-0002 was not sent and goes to "
       "the next box",
       {kSerials[0], "", kSerials[1], kSerials[2]}},
      {"wired no reply",
       {"--box-fault", "2:20:drop"},
       {"--timeout", "400"},
       "wired",
       "no reply",
       -1,
       kExitExchange,
       "SIM0002  FAILED at wired: ",
       {kSerials[0], "", kSerials[2]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimProcess sim(Batch(static_cast<int>(c.serials.size()), c.simArgs));
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ApplyFiles files(sim.RuntimeDir());
    auto args = files.Args({"--each", "--same-address"});
    args.insert(args.end(), c.cliArgs.begin(), c.cliArgs.end());
    const auto run = RunCli(sim.RuntimeDir(), args);
    EXPECT_EQ(run.exitCode, c.exit) << Trace(run);
    EXPECT_NE(run.out.find(c.summary), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("\aBox 2 (SIM0002) FAILED: unplug it"), std::string::npos) << run.err;
    const size_t boxes = c.serials.size();
    EXPECT_NE(run.out.find(std::to_string(boxes) + " boxes: " + std::to_string(boxes - 1) +
                           " ok, 1 failed"),
              std::string::npos)
        << run.out;

    const json state = sim.State();
    ASSERT_EQ(state["boxes"].size(), boxes);
    for (size_t i = 0; i < boxes; ++i) {
      EXPECT_EQ(DeviceSn(state["boxes"][i]), c.serials[i]) << "box " << i + 1;
    }
    EXPECT_EQ(state["boxes"][1]["restarts"], 0);
    const auto report = ReportLines(files.Path("report.jsonl"));
    ASSERT_EQ(report.size(), boxes);
    for (size_t i = 0; i < boxes; ++i) {
      EXPECT_EQ(report[i]["ok"], i != 1) << "box " << i + 1;
    }
    const json& failed = report[1];
    EXPECT_EQ(failed["ok"], false);
    EXPECT_EQ(failed["version_after"], nullptr);
    const json& last = failed["steps"].back();
    EXPECT_EQ(last["step"], c.step);
    EXPECT_EQ(last["result"], c.result);
    EXPECT_EQ(last["code"], c.code);
    EXPECT_EQ(failed["values"]["key"], kSerials[1]);
    EXPECT_EQ(failed["values"]["spent"], c.step != "firmware");
    // A row that reached its box is failed; one that did not went to the next box.
    const LedgerView ledger = ShowLedger(sim.RuntimeDir(), files.Path("ledger.db"));
    ASSERT_TRUE(ledger.ok) << ledger.error;
    EXPECT_EQ(ledger.StateOf(kSerials[1]), c.step == "firmware" ? "spent" : "failed");
    EXPECT_EQ(ledger.StateOf(kSerials[0]), "spent");
    EXPECT_EQ(ledger.StateOf(kSerials[2]), "spent");
  }
}

TEST(ApplyE2e, InputProblemsAreRefusedBeforeAnyBoxIsTouched) {
  constexpr int kExitLocal = 1;
  struct Case {
    const char* name;
    std::string profile;
    mode_t secretsMode;
    std::string ledger;    // the ledger file's bytes before the run; empty: none
    std::string expected;  // in stderr
    int exit = kExitUsage;
    bool once = false;           // and told only once, not once per row
    bool withoutLedger = false;  // the CSV is given without --ledger
  };
  std::string noRemote = ApplyFiles::kGoodProfile;
  noRemote.erase(noRemote.find("[remote]"), noRemote.find("[finish]") - noRemote.find("[remote]"));
  std::string badAddress = ApplyFiles::kGoodProfile;
  badAddress.replace(badAddress.find("192.168.10.50"), 13, "192.168.10.300");
  const std::string good = ApplyFiles::kGoodProfile;
  const std::vector<Case> cases = {
      {"bad address", badAddress, 0600, "", "profile.ini:5:"},
      {"secrets readable by others", good, 0644, "", "secrets.ini"},
      {"secrets readable by the group", good, 0640, "", "secrets.ini"},
      // The record of given rows must not be guessed at.
      {"a ledger file that is no database", good, 0600, "device_sn,QX-0001,spent\n", "ledger.db",
       kExitLocal},
      {"a CSV without a ledger", good, 0600, "", "a CSV needs a ledger", kExitUsage, false, true},
      {"a column the profile cannot take", noRemote, 0600, "", "sns.csv:1: column device_sn",
       kExitUsage, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimProcess sim({"--no-announce"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ApplyFiles files(sim.RuntimeDir());
    files.WriteProfile(c.profile);
    chmod(files.Path("secrets.ini").c_str(), c.secretsMode);
    if (!c.ledger.empty()) WriteText(files.Path("ledger.db"), c.ledger);
    for (const char* mode : {"--each", "--dry-run"}) {
      auto args = files.Args({mode});
      if (c.withoutLedger) {
        const auto at = std::find(args.begin(), args.end(), "--ledger");
        args.erase(at, at + 2);
      }
      const auto run = RunCli(sim.RuntimeDir(), args);
      EXPECT_EQ(run.exitCode, c.exit) << mode << ": " << Trace(run);
      const size_t at = run.err.find(c.expected);
      EXPECT_NE(at, std::string::npos) << run.err;
      if (c.once && at != std::string::npos) {
        EXPECT_EQ(run.err.find(c.expected, at + 1), std::string::npos) << run.err;
      }
    }
    EXPECT_EQ(RequestCount(sim.Box()), 0);
    EXPECT_FALSE(std::filesystem::exists(files.Path("report.jsonl")));
    if (c.ledger.empty()) {
      // The CSV's rows never reached the ledger.
      if (std::filesystem::exists(files.Path("ledger.db"))) {
        EXPECT_TRUE(ShowLedger(sim.RuntimeDir(), files.Path("ledger.db")).rows.empty());
      }
    } else {
      EXPECT_EQ(ReadWholeFile(files.Path("ledger.db")), c.ledger);
    }
  }
}

// Without a CSV a run goes on until Ctrl+C; Ctrl+C while it waits for the
// next box ends it as a finished run.
TEST(ApplyE2e, CtrlCWhileWaitingEndsARunWithoutCsv) {
  SimProcess sim(Batch(2));
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  ApplyFiles files(sim.RuntimeDir());
  const std::string report = files.Path("report.jsonl");
  CliProcess apply(sim.RuntimeDir(),
                   {"apply", files.Path("profile.ini"), "--secrets", files.Path("secrets.ini"),
                    "--report", report, "--each", "--same-address"});
  ASSERT_TRUE(apply.Started());

  // Both boxes done and gone: the run waits for a third.
  bool batchDone = false;
  while (const auto line = sim.NextLine()) {
    if (*line == "batch done") {
      batchDone = true;
      break;
    }
  }
  const bool waiting =
      batchDone && SimProcess::WaitFor([&] {
        const std::string text = apply.ErrSoFar();
        size_t done = 0;
        for (size_t at = 0; (at = text.find("done: unplug it.", at)) != std::string::npos; ++at)
          ++done;
        return done == 2;
      });
  apply.Signal(SIGINT);
  const CliResult run = apply.Finish();
  ASSERT_TRUE(waiting) << Trace(run);
  EXPECT_EQ(run.exitCode, 0) << Trace(run);
  const auto lines = ReportLines(report);
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_EQ(line["ok"], true);
    EXPECT_EQ(line["values"], nullptr);
  }
  EXPECT_NE(run.out.find("2 boxes: 2 ok, 0 failed"), std::string::npos) << Trace(run);
}

// Ctrl+C in the middle of a box's steps: the step under way ends, no further
// step is sent (above all not the restart), and the report records the box
// as interrupted with what it did get.
TEST(ApplyE2e, CtrlCDuringABoxsStepsStopsBeforeTheNextStep) {
  // The remote step's reply comes late, so that Ctrl+C falls inside it.
  SimProcess sim({"--no-announce", "--fault", "51:delay:1500"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  ApplyFiles files(sim.RuntimeDir());
  CliProcess apply(sim.RuntimeDir(), files.Args({}));
  ASSERT_TRUE(apply.Started());

  const bool inRemoteStep = SimProcess::WaitFor([&] {
    const json box = sim.Box(1);
    return box["requests"].contains("51");
  });
  apply.Signal(SIGINT);
  const CliResult run = apply.Finish();
  ASSERT_TRUE(inRemoteStep) << Trace(run);
  EXPECT_EQ(run.exitCode, 130) << Trace(run);

  const json box = sim.Box(1);
  EXPECT_FALSE(box["requests"].contains("3")) << "restart sent after Ctrl+C: " << box.dump();
  const auto lines = ReportLines(files.Path("report.jsonl"));
  ASSERT_EQ(lines.size(), 1u) << ReadWholeFile(files.Path("report.jsonl"));
  EXPECT_EQ(lines[0]["interrupted"], true) << lines[0].dump();
  EXPECT_EQ(lines[0]["ok"], false) << lines[0].dump();
  // The row went to a box that got its values: it is not handed out again.
  EXPECT_EQ(lines[0]["values"]["spent"], true) << lines[0].dump();
  const LedgerView ledger = ShowLedger(sim.RuntimeDir(), files.Path("ledger.db"));
  ASSERT_TRUE(ledger.ok) << ledger.error;
  EXPECT_EQ(ledger.StateOf(kSerials[0]), "failed");
  EXPECT_EQ(ledger.StateOf(kSerials[1]), "free");
  ExpectNoSecret(run.out, "stdout");
  ExpectNoSecret(run.err, "stderr");
}

TEST(ApplyE2e, DryRunSendsNothingAndShowsNoSecret) {
  SimProcess sim({"--no-announce"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  ApplyFiles files(sim.RuntimeDir());
  const auto run = RunCli(sim.RuntimeDir(), files.Args({"--each", "--same-address", "--dry-run"}));
  ASSERT_EQ(run.exitCode, 0) << Trace(run);
  for (const auto& sn : kSerials) {
    EXPECT_NE(run.out.find("sn " + sn), std::string::npos) << run.out;
  }
  EXPECT_NE(run.out.find("password **"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("app key **"), std::string::npos) << run.out;
  ExpectNoSecret(run.out, "stdout");
  ExpectNoSecret(run.err, "stderr");
  EXPECT_EQ(RequestCount(sim.Box()), 0);
  EXPECT_FALSE(std::filesystem::exists(files.Path("report.jsonl")));
  EXPECT_FALSE(std::filesystem::exists(files.Path("ledger.db")));
}

// The profile with its [wired] section replaced.
std::string WithWired(const std::string& wired) {
  const std::string profile = ApplyFiles::kGoodProfile;
  const size_t start = profile.find("[wired]\n");
  const size_t end = profile.find("\n[wifi]");
  return profile.substr(0, start) + wired + profile.substr(end);
}

constexpr const char* kFixedWired =
    "[wired]\nip = 192.168.10.50\nmask = 255.255.255.0\ngateway = 192.168.10.1\n"
    "dns = 192.168.10.1\n";

// Box after box, a fixed [wired] address that no wired_ip column changes
// would go to every box: refused, before any box is touched, unless
// --same-address says it is meant.
TEST(ApplyE2e, EachRefusesToGiveEveryBoxTheSameFixedAddress) {
  struct Case {
    const char* name;
    std::string wired;
    std::string csv;
    std::vector<std::string> args;
    bool refused;
  };
  const std::string sns = "device_sn\nQX-1\nQX-2\n";
  const std::vector<Case> cases = {
      {"a fixed address, no column", kFixedWired, sns, {"--each"}, true},
      {"the same, dry run", kFixedWired, sns, {"--each", "--dry-run"}, true},
      {"meant so", kFixedWired, sns, {"--each", "--same-address", "--dry-run"}, false},
      {"a wired_ip column",
       kFixedWired,
       "device_sn,wired_ip\nQX-1,192.168.10.51\nQX-2,192.168.10.52\n",
       {"--each", "--dry-run"},
       false},
      {"DHCP", "[wired]\ndhcp = yes\n", sns, {"--each", "--dry-run"}, false},
      {"one box", kFixedWired, sns, {"--dry-run"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimProcess sim({"--no-announce"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ApplyFiles files(sim.RuntimeDir());
    files.WriteProfile(WithWired(c.wired));
    WriteText(files.Path("sns.csv"), c.csv);
    const auto run = RunCli(sim.RuntimeDir(), files.Args(c.args));
    const std::string refusal =
        "qx740ctl: --each would give every box the [wired] address 192.168.10.50: add a wired_ip "
        "column to the values, use dhcp = yes, or give --same-address\n";
    if (c.refused) {
      EXPECT_EQ(run.exitCode, kExitUsage) << Trace(run);
      EXPECT_EQ(run.err, refusal);
      // The CSV's rows never reached the ledger.
      if (std::filesystem::exists(files.Path("ledger.db"))) {
        EXPECT_TRUE(ShowLedger(sim.RuntimeDir(), files.Path("ledger.db")).rows.empty());
      }
    } else {
      EXPECT_EQ(run.exitCode, 0) << Trace(run);
      EXPECT_EQ(run.err.find("--same-address"), std::string::npos) << run.err;
    }
    EXPECT_EQ(RequestCount(sim.Box()), 0);
  }
}

// An address the box reads otherwise than it looks is sent as typed (the
// window's rule), and the run says, with where it was given, what the box
// will make of it: in the dry run and before a box is set up.
TEST(ApplyE2e, AnAddressTheBoxReadsAsOctalIsWarnedOfAndSentAsTyped) {
  SimProcess sim({"--no-announce"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  ApplyFiles files(sim.RuntimeDir());
  files.WriteProfile(
      WithWired("[wired]\nip = 192.168.010.021\nmask = 255.255.255.0\ngateway = 192.168.8.1\n"
                "dns = 192.168.8.1\n"));
  const std::string warning = "qx740ctl: warning: " + files.Path("profile.ini") +
                              ": [wired] the IP address 192.168.010.021 is read by the box as "
                              "192.168.8.17 (a number with a leading 0 is octal, with 0x "
                              "hexadecimal)\n";
  const std::vector<std::string> single = {"apply", files.Path("profile.ini"), "--secrets",
                                           files.Path("secrets.ini")};
  auto dryRun = single;
  dryRun.push_back("--dry-run");
  const auto plan = RunCli(sim.RuntimeDir(), dryRun);
  EXPECT_EQ(plan.exitCode, 0) << Trace(plan);
  EXPECT_NE(plan.err.find(warning), std::string::npos) << plan.err;

  const auto run = RunCli(sim.RuntimeDir(), single);
  EXPECT_EQ(run.exitCode, 0) << Trace(run);
  EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
  EXPECT_EQ(sim.Box()["eth0"]["ip"], "192.168.010.021");

  // A row's address names the row.
  WriteText(files.Path("ips.csv"), "device_sn,wired_ip\nQX-1,10.0.0.5\nQX-2,010.0.0.5\n");
  const auto rows =
      RunCli(sim.RuntimeDir(), {"apply", files.Path("profile.ini"), "--secrets",
                                files.Path("secrets.ini"), "--values", files.Path("ips.csv"),
                                "--ledger", files.Path("ips.db"), "--each", "--dry-run"});
  EXPECT_EQ(rows.exitCode, 0) << Trace(rows);
  EXPECT_NE(rows.err.find("qx740ctl: warning: " + files.Path("ips.csv") +
                          ":3: [wired] the IP address 010.0.0.5 is read by the box as 8.0.0.5 ("),
            std::string::npos)
      << rows.err;
  EXPECT_EQ(rows.err.find("address 10.0.0.5 is read"), std::string::npos) << rows.err;
}

}  // namespace
}  // namespace qx740::e2e

namespace qx740::e2e {
namespace {

// Under --json a refused input lists every problem, each with its file and
// line, not only how many there were.
TEST(ApplyE2e, UnderJsonEveryInputProblemIsListedWithItsFileAndLine) {
  struct Problem {
    std::string file;
    int line;
    std::string message;
  };
  struct Case {
    const char* name;
    std::string profile;
    std::string csv;
    std::vector<Problem> expected;
  };
  std::string twoProblems = ApplyFiles::kGoodProfile;
  twoProblems.replace(twoProblems.find("192.168.10.50"), 13, "192.168.10.300");
  twoProblems.replace(twoProblems.find("app-17"), 6, std::string(129, 'a'));
  const std::string tooLong(40, 'S');
  const std::vector<Case> cases = {
      {"a wrong address and a text too long in the profile",
       twoProblems,
       "device_sn\nQX-1\n",
       {{"profile.ini", 5, "Wrong IP address entered"}, {"profile.ini", 15, "128"}}},
      {"two rows whose SN does not fit",
       ApplyFiles::kGoodProfile,
       "device_sn\nQX-1\n" + tooLong + "\nQX-3\n" + tooLong + "X\n",
       {{"sns.csv", 3, "32"}, {"sns.csv", 5, "32"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimProcess sim({"--no-announce"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ApplyFiles files(sim.RuntimeDir());
    files.WriteProfile(c.profile);
    WriteText(files.Path("sns.csv"), c.csv);
    for (const char* mode : {"--dry-run", "--each"}) {
      const auto run = RunCli(sim.RuntimeDir(), files.Args({mode, "--json"}));
      EXPECT_EQ(run.exitCode, kExitUsage) << mode << ": " << Trace(run);
      json out = json::parse(run.out, nullptr, false);
      ASSERT_TRUE(out.is_object()) << Trace(run);
      json& problems = out["error"]["problems"];
      ASSERT_TRUE(problems.is_array()) << run.out;
      ASSERT_EQ(problems.size(), c.expected.size()) << run.out;
      for (size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_EQ(problems[i]["file"], files.Path(c.expected[i].file)) << run.out;
        EXPECT_EQ(problems[i]["line"], c.expected[i].line) << run.out;
        EXPECT_NE(problems[i]["message"].get<std::string>().find(c.expected[i].message),
                  std::string::npos)
            << run.out;
      }
    }
    EXPECT_EQ(RequestCount(sim.Box()), 0);
  }
}

// The field of a dry run's step, by record field name; null when missing.
json SentField(const json& step, const std::string& field) {
  for (const auto& sent : step.value("sends", json::array())) {
    if (sent.value("field", "") == field) return sent;
  }
  return nullptr;
}

json Step(const json& box, const std::string& name) {
  for (const auto& step : box.value("steps", json::array())) {
    if (step.value("step", "") == name) return step;
  }
  return nullptr;
}

// Under --json a dry run says what each box would be sent as the records'
// fields and values, each secret masked: no prose to parse.
TEST(ApplyE2e, UnderJsonTheDryRunSendsTheRecordsFieldsWithSecretsMasked) {
  SimProcess sim({"--no-announce"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  ApplyFiles files(sim.RuntimeDir());
  const auto run =
      RunCli(sim.RuntimeDir(), files.Args({"--each", "--same-address", "--dry-run", "--json"}));
  ASSERT_EQ(run.exitCode, 0) << Trace(run);
  ExpectNoSecret(run.out, "stdout");
  ExpectNoSecret(run.err, "stderr");
  json out = json::parse(run.out, nullptr, false);
  ASSERT_TRUE(out.is_object()) << run.out;
  ASSERT_EQ(out["boxes"].size(), kSerials.size()) << run.out;
  for (size_t i = 0; i < kSerials.size(); ++i) {
    SCOPED_TRACE(kSerials[i]);
    json& box = out["boxes"][i];
    for (const auto& step : box["steps"]) {
      ASSERT_TRUE(step["sends"].is_array()) << step;
      for (const auto& sent : step.value("sends", json::array())) {
        EXPECT_TRUE(sent["record"].is_string()) << sent;
        EXPECT_TRUE(sent["field"].is_string()) << sent;
        EXPECT_TRUE(sent.contains("value")) << sent;
      }
    }
    json remote = Step(box, "remote");
    EXPECT_EQ(SentField(remote, "devsno")["value"], kSerials[i]);
    EXPECT_EQ(SentField(remote, "devsno")["record"], "TMQTT");
    EXPECT_EQ(SentField(remote, "appid")["value"], "app-17");
    EXPECT_EQ(SentField(remote, "serverURL")["value"], "mqtts://broker.example.com:8883");
    json key = SentField(remote, "appkey");
    EXPECT_TRUE(key["value"].is_null()) << key;
    EXPECT_EQ(key["masked"], true) << key;
    json password = SentField(Step(box, "wifi_join"), "password");
    EXPECT_TRUE(password["value"].is_null()) << password;
    EXPECT_EQ(password["masked"], true) << password;
    EXPECT_EQ(SentField(Step(box, "wifi_join"), "ssid")["value"], "Office-5F");

    json wired = Step(box, "wired");
    EXPECT_EQ(SentField(wired, "dhcp")["value"], 0);
    EXPECT_EQ(SentField(wired, "ip")["value"], "192.168.10.50");
    EXPECT_EQ(SentField(wired, "ip")["record"], "TEth0Par");
    EXPECT_EQ(SentField(Step(box, "wifi_address"), "dhcp")["value"], 1);

    json firmware = Step(box, "firmware");
    uint32_t sum = 0;
    for (const uint8_t byte : files.Firmware())
      sum += byte;
    EXPECT_EQ(SentField(firmware, "filename")["value"], "fw-main.bin");
    EXPECT_EQ(SentField(firmware, "filesize")["value"], files.Firmware().size());
    EXPECT_EQ(SentField(firmware, "crc")["value"], sum);
    EXPECT_TRUE(Step(box, "version")["sends"].empty());
  }
  EXPECT_EQ(RequestCount(sim.Box()), 0);
}

}  // namespace
}  // namespace qx740::e2e
