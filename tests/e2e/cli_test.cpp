// qx740ctl end to end: the real program against qx740-sim, its output read
// back (JSON parsed), the box's side read from the simulator's state file.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numeric>
#include <string>
#include <vector>

#include "e2e/cli_run.h"
#include "e2e/cli_scratch.h"
#include "e2e/free_udp_port.h"
#include "e2e/sim_process.h"
#include "sim/model/base64.h"
#include "tests/common/write_file.h"

namespace qx740::e2e {
namespace {

using nlohmann::json;

// Parses a run's stdout as one JSON document; null when it is not one.
json ParseOut(const CliResult& run) {
  // With exceptions switched off, text that does not parse, an empty stdout included, comes back
  // as a discarded value for which is_object() is false. The tests that assert is_object() before
  // they index the result rely on this.
  return json::parse(run.out, nullptr, false);
}

// How many requests with this command code the simulator's first box got.
int Requests(const SimProcess& sim, int command) {
  // One copy of the state serves both lookups below, so they agree with each other even while the
  // simulator goes on counting.
  const json box = sim.Box();
  // An unreadable state gives -1 and not 0, so an expectation such as Requests(sim, 100) == 0
  // fails for lack of data instead of passing as "nothing was sent".
  if (!box.is_object()) return -1;
  const json& requests = box["requests"];
  const auto key = std::to_string(command);
  // A code that has not arrived has no key at all. The contains() test has to come first because
  // operator[] on a const json object must not be given a missing key.
  return requests.contains(key) ? requests[key].get<int>() : 0;
}

std::string VirtualPath(const SimProcess& sim, int box = 1) {
  // This is the form `list` prints and --device accepts. Boxes count from 1 here but from 0 in the
  // state's "boxes" array, so box 2 is state["boxes"][1].
  return "virtual:" + sim.SocketPath(box);
}

using qx740::test::WriteFile;

// The bytes are reproducible from size and seed. The i >> 8 term keeps blocks of 256 from being
// identical: with seed 1, byte 0 is 7 and byte 2048 is 15, so an upload chunk that is repeated or
// out of place changes the content.
std::vector<uint8_t> Pattern(size_t size, unsigned seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
  return bytes;
}

uint32_t ByteSum(const std::vector<uint8_t>& bytes) {
  // The type of the start value is the type of the sum, so it adds up in 32 bits and wraps there
  // instead of in a byte. An empty file gives 0.
  return std::accumulate(bytes.begin(), bytes.end(), uint32_t{0});
}

// Every command that talks to a box, with arguments it accepts; file is a
// firmware file to upload.
std::vector<std::vector<std::string>> BoxCommands(const std::string& file) {
  // The wifi and mqtt rows must begin with both subcommand words, because the help test builds its
  // --help call from the first two. Callers pass "secret\n" as standard input to every row, which
  // gives join and mqtt set the secret they read.
  return {{"list"},
          {"version"},
          {"printer"},
          {"eth", "--dhcp"},
          {"wifi", "scan"},
          {"wifi", "ip", "--dhcp"},
          {"wifi", "join", "Net"},
          {"mqtt", "get", "--show-key"},
          {"mqtt", "set", "--app-id", "a", "--server-url", "u", "--sn", "s"},
          {"upload", file},
          {"restart"}};  // last: the box is away for a while after it
}

TEST(CliE2e, WithoutABoxEveryBoxCommandEndsWithExitThree) {
  EmptyRuntimeDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string file = dir.Path() + "/fw.bin";
  // The firmware file exists and all the arguments are valid, so the missing box is the one thing
  // left that can make a command fail.
  WriteFile(file, Pattern(10, 1));
  const auto commands = BoxCommands(file);
  // Each row is taken by value because --json is appended to it for the second run.
  for (auto args : commands) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    const auto human = RunCli(dir.Path(), args, "secret\n");
    EXPECT_EQ(human.exitCode, kExitNoBox) << Trace(human);
    EXPECT_NE(human.err.find("no box found"), std::string::npos) << Trace(human);

    // Here the option stands behind the subcommand and its arguments; the usage error test mostly
    // puts it in front. Both places have to work.
    args.push_back("--json");
    const auto machine = RunCli(dir.Path(), args, "secret\n");
    EXPECT_EQ(machine.exitCode, kExitNoBox) << Trace(machine);
    const json out = ParseOut(machine);
    // This has to stop the test: looking up "error" in a value that is not an object throws.
    ASSERT_TRUE(out.is_object()) << Trace(machine);
    EXPECT_EQ(out["error"]["exit_code"], kExitNoBox);
  }
}

TEST(CliE2e, AUsageErrorUnderJsonIsOneErrorDocument) {
  EmptyRuntimeDir dir;
  ASSERT_FALSE(dir.Path().empty());
  // The mistakes lie at different depths: an unknown global option, an unknown subcommand, a
  // missing argument, a value that is no number. JSON output must therefore be in force even
  // though the command line as a whole could not be accepted, and also when --json comes after the
  // subcommand.
  const std::vector<std::vector<std::string>> mistakes = {
      {"--json", "--bogus", "version"},
      {"--json", "foo"},
      {"--json", "wifi", "join"},
      {"--json", "--timeout", "abc", "version"},
      {"--json", "upload"},
      {"version", "--json", "--bogus"},
      {"--json", "ledger", "show"},
      {"--json", "wifi", "foo"},
  };
  for (const auto& args : mistakes) {
    std::string name;
    for (const auto& arg : args)
      name += arg + " ";
    SCOPED_TRACE(name);
    const auto run = RunCli(dir.Path(), args);
    EXPECT_EQ(run.exitCode, kExitUsage) << Trace(run);
    const json out = ParseOut(run);
    ASSERT_TRUE(out.is_object()) << Trace(run);
    EXPECT_EQ(out["error"]["exit_code"], kExitUsage);
    EXPECT_FALSE(out["error"]["message"].get<std::string>().empty());
    // The words for people still go to standard error.
    EXPECT_FALSE(run.err.empty());
  }
  // Without --json nothing goes to standard output.
  EXPECT_TRUE(RunCli(dir.Path(), {"--bogus", "version"}).out.empty());
}

TEST(CliE2e, ListShowsEveryBoxAndDeviceChoosesWhichOneIsConfigured) {
  SimProcess sim({"--no-announce", "--boxes", "2"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();

  const auto listed = RunCli(sim.RuntimeDir(), {"list", "--json"});
  ASSERT_EQ(listed.exitCode, 0) << Trace(listed);
  // The array is copied out because ParseOut returns a temporary, which is gone at the end of the
  // statement.
  const json boxes = ParseOut(listed)["boxes"];
  // The size must be settled before the elements are read, as indexing a const array past its end
  // is undefined.
  ASSERT_EQ(boxes.size(), 2u) << listed.out;
  EXPECT_EQ(boxes[0]["number"], 1);
  EXPECT_EQ(boxes[0]["path"], VirtualPath(sim, 1));
  EXPECT_EQ(boxes[0]["default"], true);
  EXPECT_EQ(boxes[0]["kind"], "virtual");
  EXPECT_EQ(boxes[1]["number"], 2);
  EXPECT_EQ(boxes[1]["path"], VirtualPath(sim, 2));
  EXPECT_EQ(boxes[1]["default"], false);

  // With -q the numbers and the default mark fall away and each line is a bare path that can be
  // handed to --device.
  const auto quiet = RunCli(sim.RuntimeDir(), {"list", "-q"});
  EXPECT_EQ(quiet.out, VirtualPath(sim, 1) + "\n" + VirtualPath(sim, 2) + "\n");
  const auto numbered = RunCli(sim.RuntimeDir(), {"list"});
  EXPECT_EQ(numbered.out,
            "1  " + VirtualPath(sim, 1) + "  (default)\n2  " + VirtualPath(sim, 2) + "\n");

  // --device takes the whole path, the part after the last '#' or the
  // number in the list; each configures the second box only.
  const json firstBefore = sim.Box(1)["eth0"];
  const std::vector<std::string> forms = {VirtualPath(sim, 2), "SIM0002", "2"};
  for (size_t i = 0; i < forms.size(); ++i) {
    SCOPED_TRACE(forms[i]);
    const std::string ip = "10.0.0." + std::to_string(10 + i);
    const auto run =
        RunCli(sim.RuntimeDir(), {"--device", forms[i], "eth", "--ip", ip, "--mask", "255.0.0.0",
                                  "--gw", "10.0.0.1", "--dns", "10.0.0.1"});
    ASSERT_EQ(run.exitCode, 0) << Trace(run);
    // A query must follow --device as well, and it reports the full path even when the box was
    // chosen by its short name or number.
    EXPECT_EQ(
        ParseOut(RunCli(sim.RuntimeDir(), {"--device", forms[i], "--json", "version"}))["device"],
        VirtualPath(sim, 2));
    // The state is read afresh in each round, and both boxes are checked from this one reading:
    // the second has the new address, the first is still as it was before the loop.
    const json state = sim.State();
    EXPECT_EQ(state["boxes"][1]["eth0"]["ip"], ip);
    EXPECT_EQ(state["boxes"][0]["eth0"], firstBefore);
  }

  // These are an unknown path, an unknown short name, a number past the end of the list, and 0,
  // which must not pass for the first box because the list starts at 1. A box that is named but
  // absent counts as no box, not as a usage error.
  for (const char* absent : {"virtual:/nowhere/usb#vid_0525&pid_a4a8#X", "SIM0003", "3", "0"}) {
    const auto run = RunCli(sim.RuntimeDir(), {"--device", absent, "version"});
    EXPECT_EQ(run.exitCode, kExitNoBox) << absent << "\n" << Trace(run);
  }
}

// With two boxes and no --device, a restart of the first let the next
// command go to the second. Now a change is refused and names the boxes; a
// query uses the first and says so.
TEST(CliE2e, WithSeveralBoxesAChangeNeedsDeviceAndAQueryNamesItsBox) {
  SimProcess sim({"--no-announce", "--boxes", "2", "--wifi"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  const std::string file = sim.RuntimeDir() + "/fw.bin";
  WriteFile(file, Pattern(100, 3));
  struct Change {
    std::vector<std::string> args;
    int code;
  };
  // The number is the request the command would send. For upload that is 100, which starts a file,
  // so its absence shows that the upload did not even begin.
  const std::vector<Change> changes = {
      {{"eth", "--dhcp"}, 20},
      {{"wifi", "join", "Net"}, 42},
      {{"wifi", "ip", "--dhcp"}, 43},
      {{"mqtt", "set", "--app-id", "a", "--server-url", "u", "--sn", "s"}, 51},
      {{"upload", file}, 100},
      {{"restart"}, 3},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.args[0]);
    const auto run = RunCli(sim.RuntimeDir(), change.args, "secret\n");
    // Boxes are present, so this is not the "no box" exit: the command line is incomplete until it
    // says which one to change.
    EXPECT_EQ(run.exitCode, kExitUsage) << Trace(run);
    EXPECT_NE(run.err.find("2 boxes are on the link; choose one with --device"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("  1  " + VirtualPath(sim, 1)), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("  2  " + VirtualPath(sim, 2)), std::string::npos) << run.err;
    const json state = sim.State();
    for (int box = 0; box < 2; ++box) {
      // The state is searched directly because Requests() looks at the first box alone, and here
      // neither box may have received the request.
      EXPECT_FALSE(state["boxes"][box]["requests"].contains(std::to_string(change.code)))
          << "box " << box + 1 << " got the request";
    }
  }

  const std::vector<std::vector<std::string>> queries = {
      {"version"}, {"printer"}, {"wifi", "scan"}, {"mqtt", "get"}};
  for (const auto& query : queries) {
    SCOPED_TRACE(query[0]);
    const auto run = RunCli(sim.RuntimeDir(), query);
    EXPECT_EQ(run.exitCode, 0) << Trace(run);
    // The note goes to standard error, so standard output holds just the answer, and the query
    // still succeeds.
    EXPECT_NE(run.err.find("using " + VirtualPath(sim, 1) + ", the first of 2 boxes"),
              std::string::npos)
        << run.err;
  }

  // One box: nothing changes, no note.
  SimProcess lone({"--no-announce"});
  ASSERT_TRUE(lone.Ready()) << lone.Error();
  const auto restart = RunCli(lone.RuntimeDir(), {"version"});
  EXPECT_EQ(restart.exitCode, 0) << Trace(restart);
  EXPECT_EQ(restart.err, "");
}

TEST(CliE2e, VersionAndPrinterPrintTheBoxsTexts) {
  const std::string version = "QX740 V9.8.7 test";
  const std::string printer = "MFG:Test;MDL:Model 1;";
  // The simulator is given both texts, so the expected output below is known exactly: the bare
  // text and a newline for people, and the same text as a field with --json.
  SimProcess sim({"--no-announce", "--version-text", version, "--printer", printer});
  ASSERT_TRUE(sim.Ready()) << sim.Error();

  const auto human = RunCli(sim.RuntimeDir(), {"version"});
  EXPECT_EQ(human.exitCode, 0) << Trace(human);
  EXPECT_EQ(human.out, version + "\n");

  const auto machine = RunCli(sim.RuntimeDir(), {"printer", "--json"});
  EXPECT_EQ(machine.exitCode, 0) << Trace(machine);
  EXPECT_EQ(ParseOut(machine)["printer"], printer);
  EXPECT_EQ(ParseOut(machine)["device"], VirtualPath(sim));
}

TEST(CliE2e, AddressSettingsAreCheckedInTheWindowsOrderBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> options;
    int exitCode;
    std::string message;  // on stderr
    bool sent;
  };
  // This text of 20 characters is no IPv4 address, and neither is "not checked" beside it. The row
  // that uses them still expects the message about combining --dhcp, which shows that the
  // combination is judged before the addresses.
  const std::string tooLong = "192.168.100.100.1234";
  const std::vector<Case> cases = {
      // The address check itself has its table with the core
      // (support_address_entry_test); this row shows the tool uses it.
      {{"--ip", "10.0.0.2", "--mask", "255.0.0.0", "--gw", "10.0.0.256", "--dns", "10.0.0.1"},
       kExitUsage,
       "Wrong gw address entered",
       false},
      // The box would drop the addresses: refused, not lost.
      {{"--dhcp", "--ip", "10.0.0.2"},
       kExitUsage,
       "--dhcp cannot be combined with --ip, --mask, --gw or --dns",
       false},
      {{"--dhcp", "--gw", "not checked", "--dns", tooLong},
       kExitUsage,
       "--dhcp cannot be combined with --ip, --mask, --gw or --dns",
       false},
      {{}, kExitUsage, " --dhcp | --ip A --mask M --gw G --dns D (see qx740ctl ", false},
      // An option left out is named, not judged as a wrong address.
      {{"--ip", "10.0.0.2", "--mask", "255.0.0.0"},
       kExitUsage,
       "qx740ctl: --gw and --dns are missing: ",
       false},
      {{"--ip", "10.0.0.2", "--mask", "255.0.0.0", "--gw", "10.0.0.1"},
       kExitUsage,
       "qx740ctl: --dns is missing: ",
       false},
      {{"--mask", "255.0.0.0", "--gw", "10.0.0.1", "--dns", "10.0.0.1"},
       kExitUsage,
       "qx740ctl: --ip is missing: ",
       false},
      {{"--gw", "10.0.0.1"}, kExitUsage, "qx740ctl: --ip, --mask and --dns are missing: ", false},
      // Sent as typed, the window's rule; the warning says how the box reads it.
      {{"--ip", "192.168.010.021", "--mask", "255.255.255.0", "--gw", "192.168.8.1", "--dns",
        "192.168.8.1"},
       0,
       "qx740ctl: warning: the IP address 192.168.010.021 is read by the box as 192.168.8.17 (a "
       "number with a leading 0 is octal, with 0x hexadecimal)\n",
       true},
      {{"--ip", "10.0.0.2", "--mask", "255.0.0.0", "--gw", "10.0.0.1", "--dns", "0x0A.0.0.01"},
       0,
       "qx740ctl: warning: the DNS address 0x0A.0.0.01 is read by the box as 10.0.0.1 (",
       true},
      {{"--dhcp"}, 0, "", true},
      {{"--ip", "10.0.0.2", "--mask", "255.0.0.0", "--gw", "10.0.0.1", "--dns", "10.0.0.1"},
       0,
       "",
       true},
  };
  struct Command {
    std::vector<std::string> words;
    int code;
    const char* stateKey;
  };
  // Both commands go through the whole table, so they must keep the same checks and the same
  // wording. They differ in the request they send and in the part of the state where the box keeps
  // the result.
  const Command commands[] = {{{"eth"}, 20, "eth0"}, {{"wifi", "ip"}, 43, "wifi_ip"}};

  SimProcess sim({"--no-announce", "--wifi"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  for (const auto& command : commands) {
    for (const auto& c : cases) {
      auto args = command.words;
      args.insert(args.end(), c.options.begin(), c.options.end());
      SCOPED_TRACE(
          std::accumulate(args.begin(), args.end(), std::string(),
                          [](std::string a, const std::string& b) { return a + " " + b; }));
      // One simulator serves all the rows and keeps counting, so each row is measured against the
      // count just before it: one more if it was sent, the same if it was refused.
      const int before = Requests(sim, command.code);
      const auto run = RunCli(sim.RuntimeDir(), args);
      EXPECT_EQ(run.exitCode, c.exitCode) << Trace(run);
      if (!c.message.empty()) {
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      } else {
        EXPECT_EQ(run.err, "");  // a plain address gets no warning
      }
      EXPECT_EQ(Requests(sim, command.code), before + (c.sent ? 1 : 0));
      // After a refusal the state still holds the values of an earlier row, so there is nothing to
      // compare.
      if (!c.sent) continue;
      // What arrived is what was given.
      const json sent = sim.Box()[command.stateKey];
      // front() is valid here: the row without options is one of those not sent and has already
      // left through the continue above.
      const bool dhcp = c.options.front() == "--dhcp";
      // The state keeps this flag as a number, and a JSON number does not compare equal to a
      // boolean, hence 1 and 0.
      EXPECT_EQ(sent["dhcp"], dhcp ? 1 : 0);
      // An option's value is the entry after it, so the loop stops one short of the end. It can
      // step by one because no value equals an option name; for --dhcp alone it does not run at
      // all.
      for (size_t i = 0; i + 1 < c.options.size(); ++i) {
        if (c.options[i] == "--ip") {
          EXPECT_EQ(sent["ip"], c.options[i + 1]);
        }
        if (c.options[i] == "--gw") {
          EXPECT_EQ(sent["gw"], c.options[i + 1]);
        }
        if (c.options[i] == "--dns") {
          EXPECT_EQ(sent["dns"], c.options[i + 1]);
        }
      }
    }
  }
}

TEST(CliE2e, FailuresEndWithTheExitCodeOfTheirKind) {
  struct Case {
    const char* fault;
    std::vector<std::string> args;
    int exitCode;
    std::string message;
    int result;
  };
  // The number before the colon is the command code the fault applies to. In these rows no valid
  // reply arrives, so there is no code from the box and the result is -1. The short --timeout
  // keeps the dropped reply from holding up the test and must reappear in the message as 300 ms.
  const std::vector<Case> cases = {
      {"1:drop",
       {"--timeout", "300", "version"},
       kExitExchange,
       "get device info fail: no reply from the box within 300 ms",
       -1},
      {"50:corrupt",
       {"mqtt", "get"},
       kExitExchange,
       "Failed to query: the box's reply was not valid",
       -1},
      {"43:corrupt",
       {"wifi", "ip", "--dhcp"},
       kExitExchange,
       "Failed to check the wifi module: the box's reply was not valid",
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // The fault is fixed when the simulator starts, so every row needs its own. Both runs of a row
    // then meet the same fault.
    SimProcess sim({"--no-announce", "--wifi", "--fault", c.fault});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    const auto human = RunCli(sim.RuntimeDir(), c.args);
    EXPECT_EQ(human.exitCode, c.exitCode) << Trace(human);
    // The whole of standard error is compared, so a second line about the same failure would be
    // noticed. In the JSON below the same message stands without the program's name in front.
    EXPECT_EQ(human.err, "qx740ctl: " + c.message + "\n");

    auto args = c.args;
    args.push_back("--json");
    const auto machine = RunCli(sim.RuntimeDir(), args);
    EXPECT_EQ(machine.exitCode, c.exitCode) << Trace(machine);
    const json error = ParseOut(machine)["error"];
    EXPECT_EQ(error["message"], c.message);
    EXPECT_EQ(error["exit_code"], c.exitCode);
    EXPECT_EQ(error["result"], c.result);
  }
}

// Every command the box refuses ends with exit 5 and the box's own code,
// also those whose routine reports any failure as -1 to the window.
TEST(CliE2e, EveryRefusalEndsWithExitFiveAndTheBoxsCode) {
  EmptyRuntimeDir scratch;
  // The file lies in a directory of its own because a new simulator starts for every row, while
  // all the upload rows share this path. The messages give the bare name fw.bin, not the path.
  const std::string file = scratch.Path() + "/fw.bin";
  WriteFile(file, Pattern(3000, 4));
  struct Case {
    int command;
    std::vector<std::string> args;
    std::string message;  // before the code
  };
  const std::vector<Case> cases = {
      {1, {"version"}, "get device info fail,code:"},
      {2, {"printer"}, "get device usb info fail,code:"},
      {3, {"restart"}, "restart failed,code:"},
      {20, {"eth", "--dhcp"}, "Failed to configure network,code:"},
      {41, {"wifi", "scan"}, "Failed to check the wifi module,code:"},
      {42, {"wifi", "join", "Net"}, "Failed to check the wifi module,code:"},
      {43, {"wifi", "ip", "--dhcp"}, "Failed to check the wifi module,code:"},
      {50, {"mqtt", "get"}, "Failed to query,code:"},
      {51,
       {"mqtt", "set", "--app-id", "a", "--server-url", "u", "--sn", "s"},
       "Failed to query,code:"},
      {100, {"upload", file}, "fw.bin: upload file to device fail. code:"},
      {101, {"upload", file}, "fw.bin: upload file to device fail err:"},
      {102, {"upload", file}, "fw.bin: upload file to device crc err:"},
  };
  for (const auto& c : cases) {
    const int code = 10 + c.command % 50;  // a different code per command
    // Command 43, for example, becomes "43:refuse:53". The codes lie between 10 and 59, so they
    // cannot be confused with the -1 of an exchange that failed without an answer.
    const std::string fault = std::to_string(c.command) + ":refuse:" + std::to_string(code);
    SCOPED_TRACE(fault);
    SimProcess sim({"--no-announce", "--wifi", "--fault", fault});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    const auto human = RunCli(sim.RuntimeDir(), c.args, "secret\n");
    EXPECT_EQ(human.exitCode, kExitRefused) << Trace(human);
    // A search, not a comparison of the whole text, because a refused chunk (101) is followed by a
    // second line about the closing check.
    EXPECT_NE(human.err.find("qx740ctl: " + c.message + std::to_string(code) + "\n"),
              std::string::npos)
        << human.err;

    auto args = c.args;
    args.push_back("--json");
    const auto machine = RunCli(sim.RuntimeDir(), args, "secret\n");
    EXPECT_EQ(machine.exitCode, kExitRefused) << Trace(machine);
    const json out = ParseOut(machine);
    // The commands from 100 up belong to upload, which reports the box's code with the file it
    // concerns; the others have one error object for the whole run.
    if (c.command >= 100) {
      EXPECT_EQ(out["files"][0]["code"], code) << machine.out;
    } else {
      EXPECT_EQ(out["error"]["result"], code) << machine.out;
      EXPECT_EQ(out["error"]["exit_code"], kExitRefused) << machine.out;
    }
  }
}

TEST(CliE2e, WifiScanListsTheAccessPointsOfTheReply) {
  EmptyRuntimeDir scratch;
  const std::string listFile = scratch.Path() + "/aps.txt";
  {
    // The stream lives in its own block so that it is closed, and the list written out in full,
    // before the simulator is given the path.
    std::ofstream out(listFile, std::ios::binary);
    out << "MAC\tCH\tSIGNAL\tENC\tSSID\n"
        << "aa:bb\t6\t-40\tWPA2\tHome Net\textra\n"
        << "cc:dd\t1\t-70\n"  // too short: skipped with a warning
        << "ee:ff\t11\t-55\tOPEN\tCafé\n"
        << "12:34\t2\tstrong\tWEP\tOdd\n"  // no number: null
        << "11:22\t3\t-90\tWEP\tLost";     // no final LF: not a line
  }
  SimProcess sim({"--no-announce", "--wifi", "--ap-list", listFile});
  ASSERT_TRUE(sim.Ready()) << sim.Error();

  const auto run = RunCli(sim.RuntimeDir(), {"wifi", "scan", "--json"});
  ASSERT_EQ(run.exitCode, 0) << Trace(run);
  // The order is that of the reply. The arrays are compared whole, so an extra entry or an extra
  // field fails too, while the order of the keys inside an object does not matter.
  const json expected = json::parse(R"([
    {"mac": "aa:bb", "signal": -40, "encryption": "WPA2", "ssid": "Home Net"},
    {"mac": "ee:ff", "signal": -55, "encryption": "OPEN", "ssid": "Café"},
    {"mac": "12:34", "signal": null, "encryption": "WEP", "ssid": "Odd"}])");
  EXPECT_EQ(ParseOut(run)["access_points"], expected) << run.out;
  // A line that is too short costs just that entry and a warning; the scan itself still ends with
  // exit 0.
  EXPECT_NE(run.err.find("line 2 has fewer than five fields"), std::string::npos) << run.err;

  const auto table = RunCli(sim.RuntimeDir(), {"wifi", "scan"});
  EXPECT_NE(table.out.find("Home Net"), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find("Lost"), std::string::npos) << table.out;
}

TEST(CliE2e, TheWifiPasswordComesFromStandardInputAndNeverShows) {
  SimProcess sim({"--no-announce", "--wifi"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  struct Case {
    std::string input;
    std::string password;  // as the box must receive it
  };
  const Case cases[] = {
      {"Sesame-Open-42\n", "Sesame-Open-42"},
      {"with space\r\nsecond line ignored\n", "with space"},
      {"", ""},  // an open network
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    // -vv makes the tool dump the frames, and the request frame contains the password. This is the
    // run in which it could show up.
    const auto run = RunCli(sim.RuntimeDir(), {"-vv", "wifi", "join", "Office 5F"}, c.input);
    ASSERT_EQ(run.exitCode, 0) << Trace(run);
    EXPECT_EQ(sim.Box()["wifi_network"]["ssid"], "Office 5F");
    EXPECT_EQ(sim.Box()["wifi_network"]["password"], c.password);
    // The frame went by in hex with the password masked.
    EXPECT_NE(run.err.find(HexOf("Office 5F")), std::string::npos) << run.err;
    // The stars are expected for the empty password too, so the masking does not depend on whether
    // one was given. The SSID found in hex above proves that a dump was written; without it, not
    // finding the password below would mean nothing.
    EXPECT_NE(run.err.find("** ** **"), std::string::npos) << run.err;
    // An empty text is found in every string, so the searches below would fail for the open
    // network.
    if (!c.password.empty()) {
      // The password is looked for both as hex, the way the dump would print it, and as plain
      // text.
      EXPECT_EQ(run.err.find(HexOf(c.password)), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find(c.password), std::string::npos) << run.err;
      EXPECT_EQ(run.out.find(c.password), std::string::npos) << run.out;
    }
  }

  const int before = Requests(sim, 42);
  // 33 bytes are one more than the limit. There is no newline, so the end of the input ends the
  // password.
  const auto tooLong = RunCli(sim.RuntimeDir(), {"wifi", "join", "Net"}, std::string(33, 'p'));
  EXPECT_EQ(tooLong.exitCode, kExitUsage) << Trace(tooLong);
  EXPECT_EQ(tooLong.err, "qx740ctl: The password is longer than 32 bytes.\n");
  const auto longSsid = RunCli(sim.RuntimeDir(), {"wifi", "join", std::string(65, 's')}, "pw\n");
  EXPECT_EQ(longSsid.exitCode, kExitUsage) << Trace(longSsid);
  // The count is unchanged after both calls, so the two lengths are checked before the network
  // request is sent.
  EXPECT_EQ(Requests(sim, 42), before);
}

TEST(CliE2e, MqttParametersRoundTripWithTheKeyHiddenUnlessAskedFor) {
  SimProcess sim({"--no-announce"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  const std::string key = "K3y-0f-The-App";
  const auto set =
      RunCli(sim.RuntimeDir(),
             {"--verbose", "mqtt", "set", "--cfgfile", "config.ini", "--app-id", "app-17",
              "--server-url", "mqtts://broker.example:8883", "--sn", "SN-0042"},
             key + "\n");
  ASSERT_EQ(set.exitCode, 0) << Trace(set);
  // The box keeps one set of parameters for each configuration file name, so the name given to
  // `mqtt set` is the key under which they are found.
  const json stored = sim.Box()["mqtt"]["config.ini"];
  EXPECT_EQ(stored["appid"], "app-17");
  EXPECT_EQ(stored["appkey"], key);
  EXPECT_EQ(stored["serverURL"], "mqtts://broker.example:8883");
  EXPECT_EQ(stored["devsno"], "SN-0042");

  struct Case {
    std::vector<std::string> args;
    bool keyShown;
  };
  // The rows that must hide the key run with --verbose, because the reply frame carries the key
  // and the dump is a second way for it to get out. --show-key opens standard output alone;
  // standard error must stay free of the key in every row.
  const Case cases[] = {
      {{"--verbose", "mqtt", "get", "--cfgfile", "config.ini"}, false},
      {{"--verbose", "mqtt", "get", "--cfgfile", "config.ini", "--json"}, false},
      {{"mqtt", "get", "--cfgfile", "config.ini", "--show-key"}, true},
      {{"mqtt", "get", "--cfgfile", "config.ini", "--json", "--show-key"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto get = RunCli(sim.RuntimeDir(), c.args);
    ASSERT_EQ(get.exitCode, 0) << Trace(get);
    // The address shows that the parameters were really printed. Otherwise empty output would
    // count as a hidden key.
    EXPECT_NE(get.out.find("mqtts://broker.example:8883"), std::string::npos) << get.out;
    // This checks both directions at once: the key must be there when it was asked for and must be
    // absent when it was not.
    EXPECT_EQ(get.out.find(key) != std::string::npos, c.keyShown) << get.out;
    EXPECT_EQ(get.err.find(HexOf(key)), std::string::npos) << get.err;
    EXPECT_EQ(get.err.find(key), std::string::npos) << get.err;
  }
  // The `set` run was verbose too, and there it is the request frame that carries the key.
  for (const auto& output : {set.out, set.err}) {
    EXPECT_EQ(output.find(HexOf(key)), std::string::npos) << output;
    EXPECT_EQ(output.find(key), std::string::npos) << output;
  }

  const auto machine =
      ParseOut(RunCli(sim.RuntimeDir(), {"mqtt", "get", "--cfgfile", "config.ini", "--json"}));
  EXPECT_EQ(machine["app_id"], "app-17");
  EXPECT_EQ(machine["sn"], "SN-0042");
  // The JSON tells that a key is stored without giving it. The app_key field is then left out
  // entirely, not present with an empty value.
  EXPECT_EQ(machine["app_key_set"], true);
  EXPECT_FALSE(machine.contains("app_key"));
  // Another file of the box holds other parameters.
  EXPECT_EQ(ParseOut(RunCli(sim.RuntimeDir(), {"mqtt", "get", "--json"}))["app_id"], "");
}

TEST(CliE2e, UploadSendsEachFileWhole) {
  SimProcess sim({"--no-announce"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  struct File {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  // The sizes sit around the chunk limit of 2048 bytes: nothing at all, one full chunk and a
  // single byte, and 2048 + 2048 + 904.
  const std::vector<File> files = {
      {"empty.bin", {}}, {"one-more.bin", Pattern(2049, 1)}, {"fw-5000.bin", Pattern(5000, 2)}};
  std::vector<std::string> args = {"upload", "--json"};
  for (const auto& f : files) {
    WriteFile(sim.RuntimeDir() + "/" + f.name, f.bytes);
    args.push_back(sim.RuntimeDir() + "/" + f.name);
  }
  const auto run = RunCli(sim.RuntimeDir(), args);
  ASSERT_EQ(run.exitCode, 0) << Trace(run);

  // What the tool reports and what the simulator received are both in the order of the arguments,
  // so one index serves for all three lists.
  const json reported = ParseOut(run)["files"];
  const json received = sim.Box()["firmware"]["files"];
  ASSERT_EQ(reported.size(), files.size()) << run.out;
  ASSERT_EQ(received.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].name);
    EXPECT_EQ(reported[i]["status"], "uploaded");
    EXPECT_EQ(reported[i]["checksum"], ByteSum(files[i].bytes));
    EXPECT_EQ(received[i]["name"], files[i].name);
    EXPECT_EQ(received[i]["size"], files[i].bytes.size());
    EXPECT_EQ(received[i]["sum"], ByteSum(files[i].bytes));
    // The content is compared as well because a byte sum does not depend on order: chunks that
    // changed places would give the same sum.
    EXPECT_EQ(DecodeBase64(received[i]["base64"].get<std::string>()), files[i].bytes);
  }
  // 0 + 2 + 3 chunks of at most 2048 bytes.
  EXPECT_EQ(Requests(sim, 101), 5);
  // The empty file sends no chunk but is still closed with a check, so there are as many checks as
  // files.
  EXPECT_EQ(Requests(sim, 102), 3);

  // Not on a terminal: one line per file.
  const auto human = RunCli(sim.RuntimeDir(), {"upload", sim.RuntimeDir() + "/one-more.bin"});
  EXPECT_EQ(human.out, "uploaded one-more.bin (2049 bytes, checksum " +
                           std::to_string(ByteSum(files[1].bytes)) + ")\n");
}

TEST(CliE2e, UploadRefusesALongNameBeforeSendingAnyFile) {
  SimProcess sim({"--no-announce"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  // 32 characters are the longest name allowed, and the directory in front does not count. This
  // file comes first on the command line, so it would already have been sent if the names were
  // checked one by one during the upload.
  const std::string fits = sim.RuntimeDir() + "/" + std::string(32, 'a');
  const std::string tooLong = sim.RuntimeDir() + "/" + std::string(33, 'b');
  WriteFile(fits, Pattern(10, 3));
  WriteFile(tooLong, Pattern(10, 4));
  const auto run = RunCli(sim.RuntimeDir(), {"upload", fits, tooLong});
  EXPECT_EQ(run.exitCode, kExitUsage) << Trace(run);
  EXPECT_EQ(run.err,
            "qx740ctl: The file name " + std::string(33, 'b') + " is longer than 32 bytes.\n");
  // No upload was started at all, not even of the file whose name fits.
  EXPECT_EQ(Requests(sim, 100), 0);
}

TEST(CliE2e, UploadFailuresFollowTheFirmwarePagesRules) {
  struct Case {
    const char* fault;
    int exitCode;
    std::vector<std::string> messages;  // per stderr line, after "qx740ctl: <name>: "
    std::vector<std::string> statuses;  // of the two files
  };
  // In the middle row the tool still sends the closing check after the refused chunk, so there are
  // two messages and the status is that of the check. The 3000 bytes of the first file make two
  // chunks, yet one chunk error is expected.
  const std::vector<Case> cases = {
      {"100:refuse:9",
       kExitRefused,
       {"upload file to device fail. code:9"},
       {"start_failed", "not_sent"}},
      // The simulator refuses the closing check of an incomplete file.
      {"101:refuse:6",
       kExitRefused,
       {"upload file to device fail err:6", "upload file to device crc err:4"},
       {"check_failed", "not_sent"}},
      {"102:refuse:8",
       kExitRefused,
       {"upload file to device crc err:8"},
       {"check_failed", "not_sent"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    SimProcess sim({"--no-announce", "--fault", c.fault});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    const std::string first = sim.RuntimeDir() + "/first.bin";
    const std::string second = sim.RuntimeDir() + "/second.bin";
    WriteFile(first, Pattern(3000, 5));
    WriteFile(second, Pattern(10, 6));
    const auto run = RunCli(sim.RuntimeDir(), {"upload", "--json", first, second});
    EXPECT_EQ(run.exitCode, c.exitCode) << Trace(run);
    std::string expected;
    for (const auto& m : c.messages)
      expected += "qx740ctl: first.bin: " + m + "\n";
    // The messages are compared as a whole and in order, so the chunk's line must come before the
    // check's line and nothing may follow.
    EXPECT_EQ(run.err, expected);
    const json files = ParseOut(run)["files"];
    ASSERT_EQ(files.size(), 2u) << run.out;
    EXPECT_EQ(files[0]["status"], c.statuses[0]);
    EXPECT_EQ(files[1]["status"], c.statuses[1]);
    EXPECT_EQ(Requests(sim, 100), 1);  // the second file was never started
  }
}

// A box that leaves mid-upload is told once, not as a failed chunk and a
// failed check, both with -1.
TEST(CliE2e, ABoxThatLeavesDuringAnUploadIsReportedOnce) {
  // The box stays away for 30 seconds, so it does not come back during the run and change the
  // outcome.
  SimProcess sim({"--no-announce", "--fault", "101:unplug-after:2", "--replug-seconds", "30"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  const std::string file = sim.RuntimeDir() + "/big.bin";
  // 10000 bytes make five chunks. The box accepts two and leaves at the third, which gives the 2 *
  // 2048 = 4096 bytes in the message.
  WriteFile(file, Pattern(10000, 8));
  const auto run = RunCli(sim.RuntimeDir(), {"upload", file});
  EXPECT_EQ(run.exitCode, kExitExchange) << Trace(run);
  EXPECT_EQ(run.err,
            "qx740ctl: big.bin: the box left the link during the upload (4096 of 10000 bytes "
            "accepted)\n");
}

// A box that leaves while the tool waits for its reply is told as gone,
// not as a reply that did not come within the time limit.
TEST(CliE2e, ABoxThatLeavesMidCommandIsToldAsGone) {
  struct Case {
    const char* fault;
    std::vector<std::string> args;
    std::string message;
  };
  // With unplug-after:0 the box leaves at the first request with that code, before it has answered
  // one. The exit code is the same as for a lost reply; the words are what tells the two apart.
  const std::vector<Case> cases = {
      {"1:unplug-after:0", {"version"}, "get device info fail: the box left the link"},
      {"20:unplug-after:0",
       {"eth", "--dhcp"},
       "Failed to configure network: the box left the link"},
      {"50:unplug-after:0", {"mqtt", "get"}, "Failed to query: the box left the link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    SimProcess sim({"--no-announce", "--fault", c.fault, "--replug-seconds", "30"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    const auto run = RunCli(sim.RuntimeDir(), c.args);
    EXPECT_EQ(run.exitCode, kExitExchange) << Trace(run);
    EXPECT_EQ(run.err, "qx740ctl: " + c.message + "\n");
  }
}

// An upload of a file list opens the box once for all its exchanges, also
// through the frame log of --verbose; a single command opens it for itself.
TEST(CliE2e, AnUploadOfSeveralFilesOpensTheBoxOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases = {{"plain", {}}, {"verbose", {"--verbose"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimProcess sim({"--no-announce"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    // The options are global ones, so they go in front of the subcommand.
    std::vector<std::string> args = c.options;
    args.push_back("upload");
    for (int i = 0; i < 3; ++i) {
      const std::string file = sim.RuntimeDir() + "/f" + std::to_string(i) + ".bin";
      WriteFile(file, Pattern(5000, static_cast<unsigned>(i)));
      args.push_back(file);
    }
    const auto upload = RunCli(sim.RuntimeDir(), args);
    ASSERT_EQ(upload.exitCode, 0) << Trace(upload);
    EXPECT_EQ(Requests(sim, 101), 9);  // three chunks of each file
    // Opening the box for each exchange would give at least 15 here: 3 starts, 9 chunks and 3
    // checks.
    EXPECT_EQ(sim.Box()["opens"], 1);
    ASSERT_EQ(RunCli(sim.RuntimeDir(), {"version"}).exitCode, 0);
    // The single command adds exactly one, which also shows that the simulator's counter does go
    // up with each program that opens the box.
    EXPECT_EQ(sim.Box()["opens"], 2);
  }
}

// Ctrl+C between two chunks of a held upload ends it with exit 130 and lets
// the box go: no further chunk, no check, and the box answers the next
// program at once.
TEST(CliE2e, CtrlCDuringAHeldUploadEndsItAndLetsTheBoxGo) {
  // The delay of 50 ms on each of the 100 chunks stretches the upload to at least five seconds,
  // which leaves time to interrupt it.
  SimProcess sim({"--no-announce", "--fault", "101:delay:50"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  const std::string file = sim.RuntimeDir() + "/big.bin";
  WriteFile(file, Pattern(200 * 1024, 9));
  CliProcess upload(sim.RuntimeDir(), {"upload", file});
  ASSERT_TRUE(upload.Started());
  // Three chunks must have arrived first, so that the signal meets an upload in progress and not a
  // program still starting.
  const bool underway = SimProcess::WaitFor([&] { return Requests(sim, 101) >= 3; });
  upload.Signal(SIGINT);
  const CliResult run = upload.Finish();
  // This is asserted only after the signal and Finish(), so the program is stopped even if the
  // upload never got going, and its output can be shown.
  ASSERT_TRUE(underway) << Trace(run);
  EXPECT_EQ(run.exitCode, 130) << Trace(run);
  // The count is taken after the program has ended, so it is final. It is compared again after the
  // next command to show that no chunk came in late.
  const int chunks = Requests(sim, 101);
  EXPECT_LT(chunks, 100);  // the file has 100 chunks
  EXPECT_EQ(Requests(sim, 102), 0);
  EXPECT_EQ(sim.Box()["opens"], 1);

  // The answer comes without any wait in between, which it could not if the interrupted upload
  // still held the box.
  const auto version = RunCli(sim.RuntimeDir(), {"version"});
  EXPECT_EQ(version.exitCode, 0) << Trace(version);
  EXPECT_EQ(Requests(sim, 101), chunks);
}

// What qx740ctl draws on a terminal (script(1) gives it one), with its
// carriage returns; empty when script is missing.
std::string DrawnOnATerminal(const std::string& runtimeDir, const std::string& arguments) {
  // script runs the command on a terminal of its own and passes on what is drawn; its log goes to
  // /dev/null. Directory and arguments stand inside single quotes in this shell line, so neither
  // may contain one.
  const std::string command = "XDG_RUNTIME_DIR='" + runtimeDir + "' script -qec '" +
                              std::string(QX740CTL_PATH) + " " + arguments + "' /dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string drawn;
  char buf[4096];
  // The pipe is read to its end before pclose(), so the program can draw everything it has to. If
  // the shell cannot find script, nothing arrives here and the result stays empty.
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;)
    drawn.append(buf, n);
  pclose(pipe);
  return drawn;
}

// On a terminal the line names the file among several, and while the box
// checks a file (here for three seconds) it counts the seconds waited
// instead of standing at 100%.
TEST(CliE2e, UploadProgressNamesTheFileOfSeveralAndCountsTheCheck) {
  // The delay must be long enough for the display to reach "checking  1 s"; with a quick check
  // that part would not be drawn.
  SimProcess sim({"--no-announce", "--fault", "102:delay:3000"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  WriteFile(sim.RuntimeDir() + "/a.bin", Pattern(5000, 1));
  WriteFile(sim.RuntimeDir() + "/b.bin", Pattern(10, 2));
  const std::string drawn = DrawnOnATerminal(
      sim.RuntimeDir(), "upload " + sim.RuntimeDir() + "/a.bin " + sim.RuntimeDir() + "/b.bin");
  if (drawn.empty()) GTEST_SKIP() << "script(1) is not installed";
  // Only pieces are looked for, since what is drawn between them depends on timing. The leading \r
  // shows that each one starts at the beginning of the line and replaces what stood there. 5000
  // bytes are 4.88 KiB, shown as 4.9.
  for (const char* part :
       {"\ra.bin (1 of 2)  4.9 KiB / 4.9 KiB  100%", "\ra.bin (1 of 2)  checking  0 s",
        "\ra.bin (1 of 2)  checking  1 s", "\rb.bin (2 of 2)  10 B / 10 B  100%",
        "\rb.bin (2 of 2)  checking  1 s", "uploaded b.bin (10 bytes"}) {
    EXPECT_NE(drawn.find(part), std::string::npos) << part << " in:\n" << drawn;
  }
}

TEST(CliE2e, RestartWaitsUntilTheBoxIsBack) {
  SimProcess sim({"--no-announce", "--restart-seconds", "0.5"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  // The 30 seconds are an upper limit, not a pause. The box is away for half a second, and the
  // command must not return before it can be reached again, which the socket check at the end
  // confirms.
  const auto run = RunCli(sim.RuntimeDir(), {"restart", "--wait", "30", "--json"});
  ASSERT_EQ(run.exitCode, 0) << Trace(run);
  EXPECT_EQ(ParseOut(run)["back"], true);
  EXPECT_EQ(sim.Box()["restarts"], 1);
  EXPECT_TRUE(sim.SocketPresent());
}

TEST(CliE2e, DiscoverListsEachAnnouncingBoxOnce) {
  const int port = FreeUdpPort();
  ASSERT_GT(port, 0);
  // The simulator announces the box again and again during the two seconds of listening. The
  // announcements must be merged into one entry whose datagram count goes above 1.
  SimProcess sim({"--announce-to", "127.0.0.1:" + std::to_string(port), "--interval", "100",
                  "--version-text", "QX740 V1.2.3", "--mac-base", "02:00:00:00:00:01",
                  "--bluetooth", "--wifi", "--datagram-garbage", "1000"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  const auto run = RunCli(sim.RuntimeDir(), {"--verbose", "discover", "--port",
                                             std::to_string(port), "--seconds", "2", "--json"});
  ASSERT_EQ(run.exitCode, 0) << Trace(run);
  const json out = ParseOut(run);
  ASSERT_EQ(out["boxes"].size(), 1u) << run.out;
  const json& box = out["boxes"][0];
  EXPECT_EQ(box["address"], "127.0.0.2");
  EXPECT_EQ(box["version"], "QX740 V1.2.3");
  EXPECT_EQ(box["mac"], "02:00:00:00:00:01");
  EXPECT_EQ(box["bluetooth"], true);
  EXPECT_EQ(box["wifi"], true);
  EXPECT_GT(box["datagrams"], 1);
  // Malformed datagrams are counted separately and add no entry to the box list, which has already
  // been found to hold exactly one.
  EXPECT_GT(out["ignored_datagrams"], 0);
  EXPECT_NE(run.err.find("ignored a "), std::string::npos) << run.err;
  // --verbose gives the reason for each datagram it leaves out. The size of the odd one is left
  // open here; what counts is its sender and the 92 bytes that were expected.
  EXPECT_NE(run.err.find("-byte datagram from 127.0.0.2: an announcement has 92 bytes"),
            std::string::npos)
      << run.err;
}

TEST(CliE2e, DiscoverTellsSilenceFromAPortItCannotUse) {
  EmptyRuntimeDir dir;
  const int port = FreeUdpPort();
  ASSERT_GT(port, 0);
  const auto silent =
      RunCli(dir.Path(), {"discover", "--port", std::to_string(port), "--seconds", "1", "--json"});
  EXPECT_EQ(silent.exitCode, kExitNoBox) << Trace(silent);
  // No box is told as for `list`: the error object, exit 3.
  EXPECT_EQ(ParseOut(silent)["error"]["exit_code"], kExitNoBox) << silent.out;

  // Another program holds the port.
  const int holder = socket(AF_INET, SOCK_DGRAM, 0);
  // A plain socket on all addresses, without any option for sharing, takes the port so that the
  // tool cannot bind it.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const auto busy = RunCli(dir.Path(), {"discover", "--port", std::to_string(port)});
  close(holder);
  // Exit 1 and not 3: a script can tell "nobody announced" from "could not listen". The message
  // also names a likely holder of the port and the option that chooses another.
  EXPECT_EQ(busy.exitCode, 1) << Trace(busy);
  EXPECT_NE(busy.err.find("cannot listen on UDP port " + std::to_string(port)), std::string::npos)
      << busy.err;
  EXPECT_NE(busy.err.find("the QX740 Config window"), std::string::npos) << busy.err;
  EXPECT_NE(busy.err.find("--port"), std::string::npos) << busy.err;
}

TEST(CliE2e, HelpAndUsageErrors) {
  EmptyRuntimeDir dir;
  // The directory has no boxes, so exit 0 also shows that help is given without looking for one.
  const std::vector<std::vector<std::string>> helps = {{"--help"},
                                                       {"list", "--help"},
                                                       {"discover", "--help"},
                                                       {"eth", "--help"},
                                                       {"wifi", "--help"},
                                                       {"wifi", "join", "--help"},
                                                       {"mqtt", "set", "--help"},
                                                       {"upload", "--help"}};
  for (const auto& args : helps) {
    const auto run = RunCli(dir.Path(), args);
    EXPECT_EQ(run.exitCode, 0) << Trace(run);
    EXPECT_NE(run.out.find("Usage"), std::string::npos) << run.out;
  }
  EXPECT_NE(RunCli(dir.Path(), {"--help"}).out.find("Exit codes"), std::string::npos);

  // An empty command line counts as a mistake too, as do a timeout of 0 and an `mqtt set` that
  // gives just one of its options.
  const std::vector<std::vector<std::string>> wrong = {{},
                                                       {"frobnicate"},
                                                       {"eth", "--bogus"},
                                                       {"wifi"},
                                                       {"mqtt", "set", "--app-id", "a"},
                                                       {"upload"},
                                                       {"--timeout", "0", "version"}};
  // Exit 2 in a directory without boxes shows that the arguments are judged before the link is
  // searched; otherwise these calls would end with 3.
  for (const auto& args : wrong) {
    EXPECT_EQ(RunCli(dir.Path(), args).exitCode, kExitUsage);
  }
  // The message names the words up to the one that is not known, and nothing after it: "wifi
  // connect", without "Net".
  const std::vector<std::pair<std::vector<std::string>, std::string>> unknown = {
      {{"frobnicate"}, "unknown subcommand frobnicate"},
      {{"--json", "wifi", "connect", "Net"}, "unknown subcommand wifi connect"},
      {{"mqtt", "show"}, "unknown subcommand mqtt show"},
  };
  for (const auto& [args, message] : unknown) {
    const auto run = RunCli(dir.Path(), args);
    EXPECT_EQ(run.exitCode, kExitUsage) << Trace(run);
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  }
  // A password is supplied, so the empty SSID is all that can be objected to.
  const auto empty = RunCli(dir.Path(), {"wifi", "join", ""}, "secret\n");
  EXPECT_EQ(empty.exitCode, kExitUsage) << Trace(empty);
  EXPECT_NE(empty.err.find("the SSID is empty"), std::string::npos) << empty.err;
}

// Only the named subcommand's options are built: the word that names it is
// found behind global options and their values, and the main help still
// lists every subcommand.
TEST(CliE2e, TheNamedSubcommandIsFoundBehindGlobalOptions) {
  EmptyRuntimeDir dir;
  // A subcommand's name can also be the value of an option. In the third row "upload" belongs to
  // --device and "version" is the command; in the last row "apply" is the value and no command is
  // left, so the main help appears.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"upload", "--help"}, "Usage: qx740ctl upload"},
      {{"--timeout", "5", "upload", "--help"}, "Usage: qx740ctl upload"},
      {{"--device", "upload", "version", "--help"}, "Usage: qx740ctl version"},
      {{"-v", "--json", "ledger", "show", "--help"}, "Usage: qx740ctl ledger show"},
      {{"--device", "apply", "--help"}, "Usage: qx740ctl [OPTIONS] SUBCOMMAND"},
  };
  for (const auto& [args, usage] : cases) {
    const auto run = RunCli(dir.Path(), args);
    EXPECT_EQ(run.exitCode, 0) << Trace(run);
    EXPECT_NE(run.out.find(usage), std::string::npos) << run.out;
  }
  const std::string help = RunCli(dir.Path(), {"--help"}).out;
  for (const char* word : {"list", "version", "printer", "restart", "discover", "eth", "wifi",
                           "mqtt", "upload", "apply", "ledger"}) {
    // The line break and indent before the word and the space after it tie the match to the list
    // of subcommands, so "eth" or "list" inside a sentence does not count.
    EXPECT_NE(help.find(std::string("\n  ") + word + " "), std::string::npos) << word << help;
  }
}

// Each subcommand's --help lists its --json fields with their types, and
// each field that its output has is listed.
TEST(CliE2e, HelpListsEachJsonFieldWithItsType) {
  SimProcess sim({"--no-announce", "--wifi"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  const std::string file = sim.RuntimeDir() + "/fw.bin";
  WriteFile(file, Pattern(10, 2));
  const auto commands = BoxCommands(file);
  // Whole numbers and fractions both count as "number". Null and objects become "other", so a
  // top-level field of that kind fails unless its help line has that word.
  const auto typeName = [](const json& value) -> std::string {
    if (value.is_string()) return "string";
    if (value.is_boolean()) return "boolean";
    if (value.is_number()) return "number";
    if (value.is_array()) return "array";
    return "other";
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0] + (command.size() > 1 ? " " + command[1] : ""));
    std::vector<std::string> helpArgs = {command[0]};
    // Only wifi and mqtt have subcommands of their own with separate help. In the other rows the
    // second word is an option or a file and must not be passed on.
    if (command[0] == "wifi" || command[0] == "mqtt") helpArgs.push_back(command[1]);
    helpArgs.push_back("--help");
    const std::string wholeHelp = RunCli(sim.RuntimeDir(), helpArgs).out;
    const size_t fields = wholeHelp.find(" fields:\n");
    ASSERT_NE(fields, std::string::npos) << wholeHelp;
    // The search is limited to the part from the field list on, so that an option of the same name
    // further up cannot stand in for a missing field.
    const std::string help = wholeHelp.substr(fields);
    auto args = command;
    args.push_back("--json");
    const auto run = RunCli(sim.RuntimeDir(), args, "secret\n");
    ASSERT_EQ(run.exitCode, 0) << Trace(run);
    const json out = ParseOut(run);
    // Only the fields at the top level are checked, not those inside arrays such as the files or
    // the access points.
    for (const auto& [field, value] : out.items()) {
      // "  name  type": the field's line in the help, and the same type.
      const size_t at = help.find("  " + field + " ");
      // The spaces on both sides keep a name from matching a longer one: "app_key" is not found in
      // the line of "app_key_set".
      ASSERT_NE(at, std::string::npos) << field << " missing in\n" << help;
      // The line ends at the next newline. If there is none, the length becomes very large and
      // substr() stops at the end of the text.
      const std::string line = help.substr(at, help.find('\n', at) - at);
      EXPECT_NE(line.find(typeName(value)), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace qx740::e2e
