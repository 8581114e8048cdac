// qx740ctl through the kernel's own USB stack, inside a usb-guest machine:
// the box is qx740-sim serving the printer gadget, and the tool reaches it
// through usbfs and libusb exactly as it reaches a real box. What the
// virtual link cannot show shows here: a write of whole packets needs a
// zero-length packet behind it, reply bytes the tool leaves unread wait for
// the next program, usblp holds the box until the tool detaches it, and the
// box can leave the bus in the middle of an upload.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "e2e/cli_run.h"
#include "e2e/sim_process.h"
#include "kernel-usb/guest_box.h"
#include "protocol/catalogue.h"
#include "sim/model/base64.h"

namespace qx740::kernel_usb {
namespace {

using e2e::CliResult;
using e2e::RunCli;
using e2e::SimProcess;

constexpr int kExitOk = 0;
constexpr int kExitExchange = 4;
constexpr const char* kVersion = "QX740 V3.1.4 kernel-usb";
constexpr const char* kPrinter = "MFG:ACME;MDL:Inkmaster 740;CLS:PRINTER;";
// Short, so that a frame the box never gets fails the run instead of
// passing late.
constexpr const char* kShortLimit = "3000";

std::vector<std::string> BoxArgs() {
  return {
      "--version-text", kVersion, "--printer", kPrinter, "--restart-seconds", "1", "--no-announce",
  };
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// qx740ctl on the box at device, with the simulator's runtime directory.
CliResult Ctl(const SimProcess& sim, const std::string& device, std::vector<std::string> args,
              const std::string& input = {}) {
  args.insert(args.begin(), {"--device", device});
  return RunCli(sim.RuntimeDir(), args, input);
}

std::string Shown(const CliResult& r) {
  return "exit " + std::to_string(r.exitCode) + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
}

class CliOverUsb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InGuest()) << "runs inside usb-guest only (QX740_GADGET_UDC is not set)";
    ASSERT_TRUE(PlugAndSettle()) << "the box is not back on the link";
    device_ = ExpectedUsbPath();
  }

  // A simulator serving the gadget, ready.
  std::unique_ptr<SimProcess> GadgetSim(std::vector<std::string> more = {}) {
    auto sim = std::make_unique<SimProcess>(GadgetSimArgs(Joined(BoxArgs(), more)));
    EXPECT_TRUE(sim->Ready()) << sim->Error();
    return sim;
  }

  std::string device_;
};

TEST_F(CliOverUsb, ListsTheBoxFirstAtItsBusAndPort) {
  const auto sim = GadgetSim();
  ASSERT_TRUE(sim->Ready());
  const CliResult listed = RunCli(sim->RuntimeDir(), {"list", "-q"});
  ASSERT_EQ(listed.exitCode, kExitOk) << Shown(listed);
  EXPECT_EQ(listed.out, device_ + "\n");
}

// ---------------------------------------------------------------------------
// Every command gives the same frames, outputs and box state over the
// kernel's link as over the virtual link.

struct Step {
  std::vector<std::string> args;
  std::string input;
};

std::vector<Step> EveryCommand(const std::string& dir) {
  WriteFile(dir + "/fw-main.bin", FirmwareBytes(5000, 1));
  WriteFile(dir + "/fw-web.bin", FirmwareBytes(2048, 2));
  const std::vector<std::string> fixed = {"--ip", "192.168.10.50", "--mask", "255.255.255.0",
                                          "--gw", "192.168.10.1",  "--dns",  "192.168.10.1"};
  return {
      {{"version"}, ""},
      {{"printer"}, ""},
      {Joined({"eth"}, fixed), ""},
      {{"eth", "--dhcp"}, ""},
      {{"wifi", "scan"}, ""},
      {{"wifi", "join", "Office-5F"}, "wifi-secret-1\n"},
      {Joined({"wifi", "ip"}, fixed), ""},
      {{"mqtt", "set", "--app-id", "app-17", "--server-url", "mqtts://broker.example.com:8883",
        "--sn", "SN-0042"},
       "app-key-1\n"},
      {{"mqtt", "get", "--show-key"}, ""},
      {{"--json", "mqtt", "get", "--cfgfile", "config.ini"}, ""},
      {{"upload", dir + "/fw-main.bin", dir + "/fw-web.bin"}, ""},
      {{"restart", "--wait", "30"}, ""},
  };
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// One transcript entry per step: the command, its exit status, stdout and
// stderr (every frame as hex), the box's path written as <box>.
std::vector<std::string> Transcript(const SimProcess& sim, const std::string& device,
                                    const std::vector<Step>& steps) {
  std::vector<std::string> lines;
  for (const Step& step : steps) {
    const CliResult r = Ctl(sim, device, Joined({"--verbose"}, step.args), step.input);
    std::string entry = "qx740ctl";
    for (const auto& a : step.args)
      entry += " " + a;
    // The exchange lines of --verbose end with the time each took, which
    // no two links share.
    static const std::regex kTime(R"(, [0-9]+ ms\n)");
    lines.push_back(std::regex_replace(ReplaceAll(entry + "\n" + Shown(r), device, "<box>"), kTime,
                                       ", <time>\n"));
  }
  return lines;
}

// What the box knows, without what belongs to the link it was served on.
nlohmann::json BoxState(const SimProcess& sim) {
  nlohmann::json box = sim.Box();
  if (!box.is_object()) return box;
  for (const char* key : {"socket", "opens", "device", "stream"})
    box.erase(key);
  return box;
}

TEST_F(CliOverUsb, EveryCommandAsOnTheVirtualLink) {
  const std::string dir = "/tmp/qx740-kernel-usb-files";
  std::filesystem::create_directories(dir);
  const std::vector<Step> steps = EveryCommand(dir);

  std::vector<std::string> overVirtual;
  nlohmann::json virtualState;
  {
    SimProcess sim(BoxArgs());
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    overVirtual = Transcript(sim, "virtual:" + sim.SocketPath(), steps);
    virtualState = BoxState(sim);
  }
  const auto sim = GadgetSim();
  ASSERT_TRUE(sim->Ready());
  const std::vector<std::string> overUsb = Transcript(*sim, device_, steps);
  const nlohmann::json usbState = BoxState(*sim);

  ASSERT_EQ(overUsb.size(), overVirtual.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(overUsb[i], overVirtual[i]) << "step " << i + 1;
  }
  // Every step succeeded on the virtual link, so equal means working.
  for (const auto& entry : overVirtual)
    EXPECT_NE(entry.find("\nexit 0\n"), std::string::npos) << entry;
  // The steps reach every command of the catalogue: one added there without
  // its step here fails, naming its code.
  for (const CommandEntry& entry : kCommands) {
    EXPECT_TRUE(virtualState["requests"].contains(std::to_string(entry.code)))
        << "no step sends command " << entry.code << " " << entry.name;
  }
  EXPECT_EQ(usbState.dump(2), virtualState.dump(2));
}

// ---------------------------------------------------------------------------
// Uploads whose last chunk frame (20 bytes around the data) is a whole
// number of packets: the box gets that frame only when a zero-length packet
// follows it.

std::vector<size_t> WholePacketUploadSizes() {
  const size_t packet = static_cast<size_t>(PacketSize());
  std::vector<size_t> lastChunks;
  for (size_t n = packet - 20; n <= 2048; n += packet)
    lastChunks.push_back(n);
  // At most four of them, spread out, the first and the last kept.
  std::vector<size_t> sizes;
  const size_t count = std::min<size_t>(4, lastChunks.size());
  for (size_t i = 0; i < count; ++i) {
    sizes.push_back(lastChunks[count == 1 ? 0 : i * (lastChunks.size() - 1) / (count - 1)]);
  }
  // Whole chunks first, then the same short last frame.
  sizes.push_back(3 * 2048 + packet - 20);
  return sizes;
}

class UploadOverUsb : public CliOverUsb, public ::testing::WithParamInterface<size_t> {};

TEST_P(UploadOverUsb, LastFrameOfWholePacketsArrivesAtOnce) {
  const size_t size = GetParam();
  const auto sim = GadgetSim();
  ASSERT_TRUE(sim->Ready());
  const std::string file = sim->RuntimeDir() + "/fw-" + std::to_string(size) + ".bin";
  const std::vector<uint8_t> bytes = FirmwareBytes(size, static_cast<uint32_t>(size));
  ASSERT_TRUE(WriteFile(file, bytes));

  const CliResult r = Ctl(*sim, device_, {"--timeout", kShortLimit, "upload", file});

  ASSERT_EQ(r.exitCode, kExitOk) << Shown(r);
  const nlohmann::json firmware = sim->Box()["firmware"];
  ASSERT_EQ(firmware["files"].size(), 1u) << firmware.dump(2);
  const nlohmann::json& got = firmware["files"][0];
  EXPECT_EQ(got["size"], size);
  EXPECT_EQ(got["sum"], ByteSum(bytes));
  EXPECT_TRUE(got["base64"] == EncodeBase64(bytes)) << "the box got other bytes";
  EXPECT_TRUE(firmware["rejected"].empty()) << firmware.dump(2);
}

INSTANTIATE_TEST_SUITE_P(AtThisSpeed, UploadOverUsb, ::testing::ValuesIn(WholePacketUploadSizes()),
                         [](const auto& info) { return std::to_string(info.param) + "_bytes"; });

// ---------------------------------------------------------------------------
// A reply the tool did not take whole stays in the gadget's queue; the next
// program must still get its own reply.

struct LeftoverReply {
  const char* name;
  std::vector<std::string> fault;
  std::vector<std::string> first;  // the command that meets it
  int firstExit;
};

void PrintTo(const LeftoverReply& c, std::ostream* out) {
  *out << c.name;
}

class LeftoverReplyOverUsb : public CliOverUsb,
                             public ::testing::WithParamInterface<LeftoverReply> {};

TEST_P(LeftoverReplyOverUsb, NextProgramGetsItsOwnReply) {
  const LeftoverReply& c = GetParam();
  const auto sim = GadgetSim(c.fault);
  ASSERT_TRUE(sim->Ready());

  const CliResult first = Ctl(*sim, device_, c.first);
  EXPECT_EQ(first.exitCode, c.firstExit) << Shown(first);
  if (c.firstExit == kExitOk) {
    EXPECT_EQ(first.out, std::string(kVersion) + "\n");
  }

  for (int run = 1; run <= 2; ++run) {
    const CliResult next = Ctl(*sim, device_, {"printer"});
    EXPECT_EQ(next.exitCode, kExitOk) << "run " << run << "\n" << Shown(next);
    EXPECT_EQ(next.out, std::string(kPrinter) + "\n") << "run " << run;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LeftoverReplyOverUsb,
    ::testing::Values(
        LeftoverReply{"oversize", {"--fault", "1:oversize"}, {"version"}, kExitExchange},
        LeftoverReply{
            "reply_of_6000_bytes", {"--fault", "1:size:6000"}, {"version"}, kExitExchange},
        LeftoverReply{"reply_of_4096_bytes", {"--fault", "1:size:4096"}, {"version"}, kExitOk},
        LeftoverReply{"late_reply",
                      {"--fault", "1:delay:3500"},
                      {"--timeout", "1500", "version"},
                      kExitExchange}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// usblp holds the box from enumeration on; the tool detaches it for its
// exchanges and gives it back when it ends. The kernel logs both.

TEST_F(CliOverUsb, UsblpIsDetachedForTheToolAndBoundAgainAfterIt) {
  if (!UsblpLoaded()) GTEST_SKIP() << "usblp is not loaded in this guest";
  ASSERT_EQ(PrinterInterfaceDriver(), "usblp");
  ASSERT_TRUE(Exists(kPrinterNode));
  const auto sim = GadgetSim();
  ASSERT_TRUE(sim->Ready());
  const std::string marker = "kernel-usb: qx740ctl version starts";
  ASSERT_TRUE(MarkKernelLog(marker));

  const CliResult r = Ctl(*sim, device_, {"version"});

  EXPECT_EQ(r.exitCode, kExitOk) << Shown(r);
  EXPECT_EQ(r.out, std::string(kVersion) + "\n");
  EXPECT_TRUE(SimProcess::WaitFor([] { return PrinterInterfaceDriver() == "usblp"; }))
      << "usblp was not bound again; driver: '" << PrinterInterfaceDriver() << "'";
  EXPECT_TRUE(SimProcess::WaitFor([] { return Exists(kPrinterNode); }));
  EXPECT_EQ(KernelLogLines(marker, {"usblp", ": removed"}), 1) << "usblp was not detached once";
  EXPECT_EQ(KernelLogLines(marker, {"usblp", "Bidirectional printer"}), 1)
      << "usblp was not bound again once";
}

// ---------------------------------------------------------------------------
// The box leaves the bus in the middle of an upload: the upload ends with
// its failure message, the tool does not hang, and the box answers again
// once it is back.

TEST_F(CliOverUsb, UnpluggedMidUploadEndsTheUpload) {
  // Slow chunk replies keep the upload going for seconds.
  const auto sim = GadgetSim({"--fault", "101:delay:40"});
  ASSERT_TRUE(sim->Ready());
  const std::string file = sim->RuntimeDir() + "/fw-large.bin";
  ASSERT_TRUE(WriteFile(file, FirmwareBytes(300 * 1024, 7)));

  auto run = std::async(std::launch::async, [&] {
    return Ctl(*sim, device_, {"--timeout", kShortLimit, "upload", file});
  });
  const bool underway = SimProcess::WaitFor([&] {
    const nlohmann::json session = sim->Box()["firmware"]["session"];
    return (session.is_object() && session["received"].get<size_t>() >= 16 * 1024) ||
           run.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  ASSERT_TRUE(underway);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the upload ended before the box left";
  ASSERT_TRUE(Unplug());
  const CliResult r = run.get();

  EXPECT_EQ(r.exitCode, kExitExchange) << Shown(r);
  EXPECT_NE(r.err.find("fw-large.bin: the box left the link during the upload ("),
            std::string::npos)
      << Shown(r);
  EXPECT_TRUE(sim->Box()["firmware"]["files"].empty());

  ASSERT_TRUE(PlugAndSettle());
  const CliResult again = Ctl(*sim, device_, {"version"});
  EXPECT_EQ(again.exitCode, kExitOk) << Shown(again);
  EXPECT_EQ(again.out, std::string(kVersion) + "\n");
}

// ---------------------------------------------------------------------------
// apply knows a real box by its USB serial-number string: the ledger and the
// report name it, and a box that holds the Device SN the ledger gave it is
// not set up again by the next run.

bool WriteText(const std::string& path, const std::string& text, mode_t mode = 0600) {
  const bool written = WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
  return written && chmod(path.c_str(), mode) == 0;
}

TEST_F(CliOverUsb, ApplyKnowsTheBoxByItsUsbSerialNumber) {
  const auto sim = GadgetSim();
  ASSERT_TRUE(sim->Ready());
  const std::string dir = sim->RuntimeDir();
  ASSERT_TRUE(WriteText(dir + "/profile.ini", "[remote]\napp_id = a\nserver_url = mqtt://x\n"));
  ASSERT_TRUE(WriteText(dir + "/secrets.ini", "app_key = k\n"));
  ASSERT_TRUE(WriteText(dir + "/sns.csv", "device_sn\nQX-K1\nQX-K2\n"));
  const std::vector<std::string> apply = {
      "apply",    dir + "/profile.ini", "--secrets", dir + "/secrets.ini",
      "--values", dir + "/sns.csv",     "--ledger",  dir + "/ledger.db",
      "--report", dir + "/report.jsonl"};

  const CliResult first = Ctl(*sim, device_, apply);
  ASSERT_EQ(first.exitCode, kExitOk) << Shown(first);
  EXPECT_EQ(sim->Box()["mqtt"]["mqtt.ini"]["devsno"], "QX-K1");
  std::ifstream report(dir + "/report.jsonl");
  std::string line;
  while (std::getline(report, line) && line.empty()) {
  }
  const auto record = nlohmann::json::parse(line, nullptr, false);
  ASSERT_TRUE(record.is_object()) << line;
  EXPECT_EQ(record["serial"], "GUEST0001");
  EXPECT_EQ(record["device"], device_);

  const CliResult again = Ctl(*sim, device_, apply);
  EXPECT_EQ(again.exitCode, kExitOk) << Shown(again);
  EXPECT_NE(again.err.find("this box is already done (QX-K1): unplug it"), std::string::npos)
      << Shown(again);
  EXPECT_EQ(sim->Box()["mqtt"]["mqtt.ini"]["devsno"], "QX-K1");
  const CliResult rows = RunCli(dir, {"--json", "ledger", "show", "--ledger", dir + "/ledger.db"});
  const auto shown = nlohmann::json::parse(rows.out, nullptr, false);
  ASSERT_TRUE(shown.is_object()) << Shown(rows);
  EXPECT_EQ(shown["counts"]["spent"], 1);
  EXPECT_EQ(shown["counts"]["free"], 1);
}

}  // namespace
}  // namespace qx740::kernel_usb
