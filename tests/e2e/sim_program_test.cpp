// qx740-sim as a program: start-up output, clean stop, refused options,
// one simulator per directory, a private state file that is always whole,
// and secrets that never reach its output.

#include <signal.h>
#include <sys/stat.h>

#include <cstring>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "e2e/sim_link.h"
#include "e2e/sim_process.h"
#include "protocol/command.h"
#include "support/fixed_text.h"

namespace qx740::e2e {
namespace {

// What `qx740-sim --help` prints; empty when it did not run or failed.
std::string HelpText() {
  // QX740_SIM_PATH has to be a string literal, since it is joined to " --help" at compile time.
  // The pipe carries stdout only, so help printed to stderr would come back as empty text.
  FILE* help = popen(QX740_SIM_PATH " --help", "r");
  if (help == nullptr) return {};
  std::string text;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, help)) > 0;)
    text.append(buf, n);
  // pclose gives the wait status, which is 0 only after a normal exit with status 0. Text from a
  // run that failed is dropped, so callers need to check only for empty.
  return pclose(help) == 0 ? text : std::string();
}

TEST(SimProgramE2e, ListsItsSocketsAndRemovesThemWhenStopped) {
  SimProcess sim({"--no-announce", "--boxes", "3"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  std::vector<std::string> expected;
  for (int box = 1; box <= 3; ++box) {
    expected.push_back("box SIM000" + std::to_string(box) + " virtual:" + sim.SocketPath(box));
    EXPECT_TRUE(sim.SocketPresent(box)) << box;
  }
  expected.push_back("ready");
  // Comparing the whole list also catches an extra line, a missing one or boxes listed out of
  // order.
  EXPECT_EQ(sim.Banner(), expected);

  struct stat st {};
  ASSERT_EQ(stat(sim.StateFile().c_str(), &st), 0);
  // The mask strips the file type bits from st_mode, leaving the permissions: read and write for
  // the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(sim.Stop(), 0);
  for (int box = 1; box <= 3; ++box) {
    EXPECT_FALSE(sim.SocketPresent(box)) << box;
    // After Stop() there is no process left to ask for a fresh state, so Box() reads the file as
    // it was last written. The simulator must therefore have recorded the boxes as gone on its way
    // out.
    EXPECT_EQ(sim.Box(box)["present"], false) << box;
  }
}

// A closed terminal (SIGHUP) ended the simulator without removing its
// sockets, and `qx740ctl list` then showed boxes that never answered. Every
// stop signal now removes them.
TEST(SimProgramE2e, EveryStopSignalRemovesTheSockets) {
  for (const int signal : {SIGHUP, SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    SimProcess sim({"--no-announce", "--boxes", "2"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ASSERT_EQ(kill(sim.Pid(), signal), 0);
    // NextLine() returns nothing both at the end of output and after its wait limit; OutputEnded()
    // tells the two apart and is up to date only once NextLine() has run, so the order matters.
    ASSERT_TRUE(sim.NextLine() == std::nullopt && sim.OutputEnded()) << "still running";
    // The child stays unreaped until Stop() waits for it, so its pid cannot have passed to another
    // process when Stop() sends its own SIGTERM. A death by signal would give -1 here.
    EXPECT_EQ(sim.Stop(), 0) << "ended by the signal itself, not by its handler";
    for (int box = 1; box <= 2; ++box)
      EXPECT_FALSE(sim.SocketPresent(box)) << box;
  }
}

// --help names the command code of each command a fault can be set on, and
// the largest file a box keeps.
TEST(SimProgramE2e, HelpNamesTheCommandCodesAndTheLargestFile) {
  const std::string text = HelpText();
  ASSERT_FALSE(text.empty());
  const size_t fault = text.find("  --fault ");
  ASSERT_NE(fault, std::string::npos) << text;
  // The option's help runs to the next line that starts an option. If --fault came last, find
  // would return npos and the huge count would simply take the rest of the text.
  const std::string faultHelp = text.substr(fault, text.find("\n  --", fault + 1) - fault);
  for (const char* code :
       {"1 get-sysinfo", "2 get-usbinfo", "3 restart", "20 set-eth0", "41 wifi-get-ap-list",
        "42 wifi-set-network", "43 wifi-set-ip", "50 mqtt-get-par", "51 mqtt-set-par",
        "100 upload-start", "101 upload-tran", "102 upload-crc"}) {
    EXPECT_NE(faultHelp.find(code), std::string::npos) << code << "\n" << faultHelp;
  }
  EXPECT_NE(text.find("at most 64 MiB (67108864 bytes) a file"), std::string::npos) << text;
  EXPECT_NE(text.find("SIGHUP"), std::string::npos) << text;
}

TEST(SimProgramE2e, RefusesBadOptionsBeforeServingAnything) {
  const std::vector<std::string> cases[] = {
      {"--boxes", "0"},
      {"--boxes", "251"},
      {"--fault", "1:explode"},
      {"--fault", "20:refuse:0"},
      {"--mac-base", "02:51:40:00:00"},
      {"--announce-to", "localhost"},
      {"--announce-to", "127.0.0.1:0"},
      {"--printer", "MFG:X;", "--no-printer"},
      {"--ap-list", "/nonexistent/aps.txt"},
      {"--ap-list", "/dev/zero"},  // no end: refused, not read for ever
      {"--ap-list", "/"},
      {"--interval", "0"},
      {"--restart-seconds", "-1"},
      {"--no-such-option"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front() + " " + args.back());
    SimProcess sim(args);
    EXPECT_FALSE(sim.Ready());
    // The constructor has already called Stop() when the output ended before "ready", so the
    // status is there without stopping it here.
    EXPECT_NE(sim.ExitStatus(), 0);
    EXPECT_FALSE(sim.SocketPresent(1));
  }
}

TEST(SimProgramE2e, SecondSimulatorCannotTakeOverRunningBoxes) {
  SimProcess first({"--no-announce"});
  ASSERT_TRUE(first.Ready()) << first.Error();
  // It shares the first one's directory but not its files: state and stderr names carry an
  // instance number. It does not own the directory, so its end leaves the first one's sockets
  // alone.
  SimProcess second({"--no-announce"}, first.RuntimeDir());
  EXPECT_FALSE(second.Ready());
  EXPECT_NE(second.ExitStatus(), 0);
  EXPECT_NE(second.ErrorOutput().find("already serves"), std::string::npos) << second.ErrorOutput();

  // The refused start must not have harmed the running boxes: the first one is still found and
  // still answers a command.
  SimLink link(first);
  ASSERT_TRUE(link.FoundBox());
  ReplyTextBuffer info;
  EXPECT_EQ(cmd_get_sysinfo(0, info), 0);
}

TEST(SimProgramE2e, SecretsReachTheStateFileButNeverTheOutput) {
  const std::string password = "Wifi-Secret-4711";
  const std::string appkey = "AppKey-Secret-0815";
  // Without --verbose the log might hold no exchange at all, and finding no secret in it would
  // prove nothing.
  SimProcess sim({"--no-announce", "--verbose"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  {
    SimLink link(sim);
    ASSERT_TRUE(link.FoundBox());
    TWifi_Network_Par net{};
    PutFixedText(net.ssid, sizeof net.ssid, "Office");
    PutFixedText(net.password, sizeof net.password, password);
    ASSERT_EQ(cmd_wifi_set_network(0, net), 0);
    TMQTT mqtt{};
    PutFixedText(mqtt.cfgfile, sizeof mqtt.cfgfile, "mqtt.ini");
    PutFixedText(mqtt.appkey, sizeof mqtt.appkey, appkey);
    ASSERT_EQ(cmd_mqtt_set_par(0, mqtt), 0);
  }
  // Both secrets must have arrived at the box, or their absence from the output would mean
  // nothing.
  EXPECT_EQ(sim.Box()["wifi_network"]["password"], password);
  EXPECT_EQ(sim.Box()["mqtt"]["mqtt.ini"]["appkey"], appkey);
  // Once the process has ended nothing more can be added to its stderr file, so the log read next
  // is complete.
  ASSERT_EQ(sim.Stop(), 0);

  const std::string log = sim.ErrorOutput();
  EXPECT_NE(log.find("command 42"), std::string::npos) << "the exchange was logged";
  for (const auto& secret : {password, appkey}) {
    EXPECT_EQ(log.find(secret), std::string::npos);
    for (const auto& line : sim.Banner())
      EXPECT_EQ(line.find(secret), std::string::npos);
  }
}

TEST(SimProgramE2e, ReadersNeverSeeAHalfWrittenStateFile) {
  SimProcess sim({"--no-announce"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  SimLink link(sim);
  ASSERT_TRUE(link.FoundBox());

  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, broken{0};
  // Each State() call asks the running simulator for another write, so the file is rewritten on
  // request while the commands below keep changing it.
  std::thread reader([&] {
    while (!done) {
      if (!sim.State().is_object()) ++broken;
      ++reads;
    }
  });
  // Failures are counted, not asserted: an ASSERT would return from the test with the thread still
  // joinable, and its destructor would then terminate the program.
  int failed = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string ip = "10.0." + std::to_string(i) + ".1";
    if (cmd_set_eth0(0, false, ip, "255.255.0.0", "10.0.0.1", "10.0.0.1") != 0) ++failed;
  }
  // The reader loops until it sees this flag, so it must be set before join() or the join would
  // never return.
  done = true;
  reader.join();
  EXPECT_EQ(failed, 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(broken.load(), 0);
  // The loop's last round has i = 199, so this address shows that the final command reached the
  // state.
  EXPECT_EQ(sim.Box()["eth0"]["ip"], "10.0.199.1");
}

// --help shows each on/off option's true default, and the options do what
// they say: WiFi on unless --no-wifi, Bluetooth off unless --bluetooth.
TEST(SimProgramE2e, HelpShowsTheDefaultsThatApply) {
  const std::string text = HelpText();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find("{false}"), std::string::npos) << text;
  EXPECT_EQ(text.find("{true}"), std::string::npos) << text;
  // Cuts out the one line that describes an option. The space after the name keeps "--wifi" from
  // matching a longer name that begins the same way; an option that is not listed gives empty
  // text.
  const auto line = [&](const std::string& option) {
    const size_t at = text.find("  " + option + " ");
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
  };
  EXPECT_NE(line("--wifi").find("(the default)"), std::string::npos) << text;
  EXPECT_NE(line("--no-bluetooth").find("(the default)"), std::string::npos) << text;
  EXPECT_EQ(line("--no-wifi").find("(the default)"), std::string::npos) << text;
  EXPECT_EQ(line("--bluetooth").find("(the default)"), std::string::npos) << text;
  EXPECT_EQ(text.find("/tmp/qx740-sim.json"), std::string::npos) << "a state file in /tmp";

  struct Case {
    std::vector<std::string> args;
    bool wifi;
  };
  const Case cases[] = {{{}, true}, {{"--wifi"}, true}, {{"--no-wifi"}, false}};
  for (const auto& c : cases) {
    auto args = c.args;
    args.push_back("--no-announce");
    SimProcess sim(args);
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    // The first case has no arguments, so args[0] may be read only after the empty check.
    EXPECT_EQ(sim.Box()["wifi_module"], c.wifi) << (c.args.empty() ? "default" : c.args[0]);
  }
}

}  // namespace
}  // namespace qx740::e2e
