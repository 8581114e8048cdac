// qx740ctl apply end to end: the real program sets up boxes of qx740-sim
// (one after another with --batch, as on a production line); what each box
// received is read from the simulator's state, what the tool recorded from
// its report file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/cli_run.h"
#include "e2e/sim_process.h"
#include "sim/model/base64.h"

namespace qx740::e2e {
namespace {

using nlohmann::json;

constexpr int kExitUsage = 2;
constexpr int kExitExchange = 4;
constexpr int kExitRefused = 5;

constexpr const char* kPassword = "pw-Hunter-2277";
constexpr const char* kAppKey = "key-Zq81-secret";

// The SNs of the CSV; the first fills its 32-byte field exactly.
const std::vector<std::string> kSerials = {"QX-0001-ABCDEFGHIJKLMNOPQRSTUVWX", "QX-0002",
                                           "QX-0003"};

std::string Trace(const CliResult& run) {
  return "exit " + std::to_string(run.exitCode) + "\nstdout: " + run.out + "\nstderr: " + run.err;
}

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

  // apply with the profile, secrets, CSV and report, and further arguments.
  std::vector<std::string> Args(std::vector<std::string> more) const {
    std::vector<std::string> args = {
        "apply",    Path("profile.ini"), "--secrets", Path("secrets.ini"),
        "--values", Path("sns.csv"),     "--report",  Path("report.jsonl")};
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

  const auto run = RunCli(sim.RuntimeDir(), files.Args({"--each"}));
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
    EXPECT_EQ(line["values"]["consumed"], true);
    std::vector<std::string> steps;
    for (const auto& step : line["steps"])
      steps.push_back(step["step"].get<std::string>() + "=" + step["result"].get<std::string>());
    EXPECT_EQ(steps, (std::vector<std::string>{"version=ok", "firmware=ok", "wired=ok",
                                               "wifi_join=ok", "wifi_address=ok", "remote=ok",
                                               "version=ok", "restart=ok"}));
    EXPECT_NE(run.out.find("SIM000" + std::to_string(i + 1) + "  ok  sn=" + kSerials[i]),
              std::string::npos)
        << run.out;
  }
  ExpectNoSecret(run.out, "stdout");
  ExpectNoSecret(run.err, "stderr");
  ExpectNoSecret(ReadWholeFile(files.Path("report.jsonl")), "report");
  EXPECT_NE(run.err.find("\aBox 3 done: unplug it."), std::string::npos) << run.err;
  struct stat st {};
  ASSERT_EQ(stat(files.Path("report.jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The report is the record of used rows: a later run, even with the CSV
// re-sorted, hands out only the row no box got yet.
TEST(ApplyE2e, ARowRecordedAsUsedIsNeverGivenAgain) {
  SimProcess sim({"--no-announce"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  ApplyFiles files(sim.RuntimeDir());
  // An earlier run records the rows it used.
  SimProcess first(Batch(3));
  ASSERT_TRUE(first.Ready()) << first.Error();
  ApplyFiles firstFiles(first.RuntimeDir());
  ASSERT_EQ(RunCli(first.RuntimeDir(), firstFiles.Args({"--each"})).exitCode, 0);
  WriteText(files.Path("report.jsonl"), ReadWholeFile(firstFiles.Path("report.jsonl")));
  // Rows moved about and a new one in the middle.
  WriteText(files.Path("sns.csv"),
            "device_sn\n" + kSerials[2] + "\nQX-0004\n" + kSerials[0] + "\n" + kSerials[1] + "\n");

  const auto run = RunCli(sim.RuntimeDir(), files.Args({}));
  ASSERT_EQ(run.exitCode, 0) << Trace(run);
  EXPECT_EQ(DeviceSn(sim.Box()), "QX-0004");
  EXPECT_NE(run.err.find("3 of 4 rows"), std::string::npos) << run.err;

  // Now every row is used: refused before the box is touched.
  const int before = RequestCount(sim.Box());
  const auto again = RunCli(sim.RuntimeDir(), files.Args({}));
  EXPECT_EQ(again.exitCode, kExitUsage) << Trace(again);
  EXPECT_NE(again.err.find("already used"), std::string::npos) << again.err;
  EXPECT_EQ(RequestCount(sim.Box()), before);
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
       "SIM0002  FAILED at remote: the box refused (code -3)",
       {kSerials[0], "", kSerials[2]}},
      {"firmware refused",
       {"--box-fault", "2:100:refuse:9"},
       {},
       "firmware",
       "refused",
       9,
       kExitRefused,
       "SIM0002  FAILED at firmware: the box refused (code 9)",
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
    auto args = files.Args({"--each"});
    args.insert(args.end(), c.cliArgs.begin(), c.cliArgs.end());
    const auto run = RunCli(sim.RuntimeDir(), args);
    EXPECT_EQ(run.exitCode, c.exit) << Trace(run);
    EXPECT_NE(run.out.find(c.summary), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("\aBox 2 FAILED: unplug it"), std::string::npos) << run.err;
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
    EXPECT_EQ(failed["values"]["consumed"], c.step != "firmware");
  }
}

TEST(ApplyE2e, InputProblemsAreRefusedBeforeAnyBoxIsTouched) {
  struct Case {
    const char* name;
    std::string profile;
    mode_t secretsMode;
    std::string report;    // an earlier report; empty: none
    std::string expected;  // in stderr
    bool once = false;     // and told only once, not once per row
  };
  std::string noRemote = ApplyFiles::kGoodProfile;
  noRemote.erase(noRemote.find("[remote]"), noRemote.find("[finish]") - noRemote.find("[remote]"));
  std::string badAddress = ApplyFiles::kGoodProfile;
  badAddress.replace(badAddress.find("192.168.10.50"), 13, "192.168.10.300");
  const std::vector<Case> cases = {
      {"bad address", badAddress, 0600, "", "profile.ini:5:"},
      {"secrets readable by others", ApplyFiles::kGoodProfile, 0644, "", "secrets.ini"},
      {"secrets readable by the group", ApplyFiles::kGoodProfile, 0640, "", "secrets.ini"},
      // The record of used rows must not be guessed at.
      {"report line cut short", ApplyFiles::kGoodProfile, 0600,
       "{\"device\":\"virtual:/gone\",\"steps\":[]}\n{\"device\":\"virt", "report.jsonl:2:"},
      {"a column the profile cannot take", noRemote, 0600, "", "sns.csv:1: column device_sn", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimProcess sim({"--no-announce"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ApplyFiles files(sim.RuntimeDir());
    files.WriteProfile(c.profile);
    chmod(files.Path("secrets.ini").c_str(), c.secretsMode);
    if (!c.report.empty()) WriteText(files.Path("report.jsonl"), c.report);
    for (const char* mode : {"--each", "--dry-run"}) {
      const auto run = RunCli(sim.RuntimeDir(), files.Args({mode}));
      EXPECT_EQ(run.exitCode, kExitUsage) << Trace(run);
      const size_t at = run.err.find(c.expected);
      EXPECT_NE(at, std::string::npos) << run.err;
      if (c.once && at != std::string::npos) {
        EXPECT_EQ(run.err.find(c.expected, at + 1), std::string::npos) << run.err;
      }
    }
    EXPECT_EQ(RequestCount(sim.Box()), 0);
    if (c.report.empty()) {
      EXPECT_FALSE(std::filesystem::exists(files.Path("report.jsonl")));
    } else {
      EXPECT_EQ(ReadWholeFile(files.Path("report.jsonl")), c.report);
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
  CliProcess apply(sim.RuntimeDir(), {"apply", files.Path("profile.ini"), "--secrets",
                                      files.Path("secrets.ini"), "--report", report, "--each"});
  ASSERT_TRUE(apply.Started());

  // Both boxes done and gone: the run waits for a third.
  const bool waiting = SimProcess::WaitFor([&] {
    const std::string text = apply.ErrSoFar();
    size_t waits = 0;
    for (size_t at = 0; (at = text.find("waiting for a box", at)) != std::string::npos; ++at)
      ++waits;
    return waits == 3;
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
  EXPECT_EQ(lines[0]["values"]["consumed"], true) << lines[0].dump();
  ExpectNoSecret(run.out, "stdout");
  ExpectNoSecret(run.err, "stderr");
}

TEST(ApplyE2e, DryRunSendsNothingAndShowsNoSecret) {
  SimProcess sim({"--no-announce"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  ApplyFiles files(sim.RuntimeDir());
  const auto run = RunCli(sim.RuntimeDir(), files.Args({"--each", "--dry-run"}));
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
}

}  // namespace
}  // namespace qx740::e2e
