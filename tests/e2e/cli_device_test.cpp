// qx740ctl and the boxes on the link as a technician meets them: a number
// given to --device while a box restarts, the sockets of a simulator that
// died, a firmware file larger than a box keeps. The real programs, the
// boxes' side read from the simulator's state file.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/cli_run.h"
#include "e2e/sim_process.h"

namespace qx740::e2e {
namespace {

using nlohmann::json;

// How many requests with this command code box n (1-based) got.
int Requests(const json& state, int box, int command) {
  const json& requests = state["boxes"][box - 1]["requests"];
  const auto key = std::to_string(command);
  return requests.contains(key) ? requests[key].get<int>() : 0;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The changes a technician sends to one box, with the command code each
// sends first (the boxes' state shows whether any box got it).
struct Change {
  std::vector<std::string> args;
  int code;
};

std::vector<Change> Changes(const std::string& firmware) {
  return {
      {{"eth", "--dhcp"}, 20},
      {{"mqtt", "set", "--app-id", "a", "--server-url", "u", "--sn", "s"}, 51},
      {{"upload", firmware}, 100},
      {{"restart"}, 3},
  };
}

std::string WriteFirmware(const std::string& dir) {
  const std::string path = dir + "/fw.bin";
  std::ofstream(path, std::ios::binary) << std::string(3000, '\x5a');
  return path;
}

// The issue: `list`, `--device 2 restart`, then `--device 2 ...` went to
// SIM0003, which had moved up to number 2 while SIM0002 was away. Now a
// number names the box of the last list or nothing; the short name
// still reaches the box it names, and the number works again once its box
// is back.
TEST(CliDevice, ANumberNeverReachesAnotherBoxWhileItsBoxRestarts) {
  SimProcess sim({"--no-announce", "--boxes", "3", "--restart-seconds", "4"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  const std::string dir = sim.RuntimeDir();
  const auto changes = Changes(WriteFirmware(dir));

  ASSERT_EQ(RunCli(dir, {"list"}).exitCode, 0);
  const auto restart = RunCli(dir, {"--device", "2", "restart"});
  ASSERT_EQ(restart.exitCode, 0) << Trace(restart);
  ASSERT_TRUE(SimProcess::WaitFor([&] { return !sim.SocketPresent(2); }));

  for (const auto& change : changes) {
    SCOPED_TRACE(change.args[0]);
    std::vector<std::string> args = {"--device", "2"};
    args.insert(args.end(), change.args.begin(), change.args.end());
    const auto run = RunCli(dir, args, "secret\n");
    EXPECT_EQ(run.exitCode, kExitNoBox) << Trace(run);
    EXPECT_TRUE(Contains(run.err, "#SIM0002) is not on the link now")) << run.err;
    EXPECT_TRUE(Contains(run.err, "--device SIM0002")) << run.err;
  }
  // A query by number is held to the same rule: it would read another box.
  const auto version = RunCli(dir, {"--device", "2", "--json", "version"});
  EXPECT_EQ(version.exitCode, kExitNoBox) << Trace(version);
  // Box 3 of the list is number 2 now: its old number is refused too.
  const auto moved = RunCli(dir, {"--device", "3", "eth", "--dhcp"});
  EXPECT_EQ(moved.exitCode, kExitUsage) << Trace(moved);
  EXPECT_TRUE(Contains(moved.err, "is number 2 now; name it --device SIM0003")) << moved.err;

  json state = sim.State();
  for (const auto& change : changes) {
    for (int box = 1; box <= 3; ++box) {
      const int expected = box == 2 && change.code == 3 ? 1 : 0;  // the one restart
      EXPECT_EQ(Requests(state, box, change.code), expected)
          << "box " << box << " got command " << change.code;
    }
  }
  EXPECT_EQ(Requests(state, 3, 1), 0) << "box 3 was asked for its version";

  // The short name reaches the box it names, wherever it stands.
  const auto byName = RunCli(dir, {"--device", "SIM0003", "eth", "--dhcp"});
  EXPECT_EQ(byName.exitCode, 0) << Trace(byName);
  EXPECT_EQ(Requests(sim.State(), 3, 20), 1);

  // Back on the link, box 2 is number 2 again, as in the last list.
  ASSERT_TRUE(SimProcess::WaitFor([&] { return sim.SocketPresent(2); }));
  const auto back = RunCli(dir, {"--device", "2", "eth", "--dhcp"});
  EXPECT_EQ(back.exitCode, 0) << Trace(back);
  state = sim.State();
  EXPECT_EQ(Requests(state, 2, 20), 1);
  EXPECT_EQ(Requests(state, 3, 20), 1);
}

// Which numbering a number is held against: none yet (a change is refused,
// a query reads the box at that number), the last one shown (plain, --json,
// or the boxes a refusal lists), never the paths of `list -q`, which the
// shell's completion asks for behind the user's back.
TEST(CliDevice, ANumberIsHeldAgainstTheLastNumberingShown) {
  SimProcess sim({"--no-announce", "--boxes", "3", "--restart-seconds", "30"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  const std::string dir = sim.RuntimeDir();

  const auto unlisted = RunCli(dir, {"--device", "2", "eth", "--dhcp"});
  EXPECT_EQ(unlisted.exitCode, kExitUsage) << Trace(unlisted);
  EXPECT_TRUE(Contains(unlisted.err, "run `qx740ctl list`")) << unlisted.err;
  EXPECT_TRUE(Contains(unlisted.err, "--device SIM0002")) << unlisted.err;
  EXPECT_EQ(Requests(sim.State(), 2, 20), 0);
  const auto query = RunCli(dir, {"--device", "2", "--json", "version"});
  EXPECT_EQ(query.exitCode, 0) << Trace(query);
  EXPECT_TRUE(Contains(query.out, "#SIM0002")) << query.out;

  // Each way of showing numbers makes them the ones --device 2 is held to.
  const std::vector<std::vector<std::string>> shown = {{"list"}, {"--json", "list"}};
  for (const auto& listing : shown) {
    SCOPED_TRACE(listing.back() + (listing.size() > 1 ? " --json" : ""));
    ASSERT_EQ(RunCli(dir, listing).exitCode, 0);
    const auto run = RunCli(dir, {"--device", "2", "eth", "--dhcp"});
    EXPECT_EQ(run.exitCode, 0) << Trace(run);
  }
  EXPECT_EQ(Requests(sim.State(), 2, 20), 2);

  ASSERT_EQ(RunCli(dir, {"--device", "SIM0002", "restart"}).exitCode, 0);
  ASSERT_TRUE(SimProcess::WaitFor([&] { return !sim.SocketPresent(2); }));
  ASSERT_EQ(RunCli(dir, {"list", "-q"}).exitCode, 0);
  const auto afterPaths = RunCli(dir, {"--device", "2", "eth", "--dhcp"});
  EXPECT_EQ(afterPaths.exitCode, kExitNoBox) << Trace(afterPaths);

  // A refusal that lists the boxes shows their numbers as they are now.
  const auto several = RunCli(dir, {"eth", "--dhcp"});
  ASSERT_EQ(several.exitCode, kExitUsage) << Trace(several);
  ASSERT_TRUE(Contains(several.err, "  2  virtual:" + sim.SocketPath(3))) << several.err;
  const auto asShown = RunCli(dir, {"--device", "2", "eth", "--dhcp"});
  EXPECT_EQ(asShown.exitCode, 0) << Trace(asShown);
  const json state = sim.State();
  EXPECT_EQ(Requests(state, 3, 20), 1);
  EXPECT_EQ(Requests(state, 2, 20), 2);
}

// Binds a socket at path and closes it without removing it: what a
// simulator killed with SIGKILL leaves behind.
bool PlantDeadSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

// A socket nobody listens on is no box: `list` showed one that never
// answered, and a lone dead box was taken as the box to use.
TEST(CliDevice, SocketsNobodyListensOnAreNotBoxes) {
  {
    SimProcess killed({"--no-announce", "--boxes", "2"});
    ASSERT_TRUE(killed.Ready()) << killed.Error();
    ASSERT_EQ(kill(killed.Pid(), SIGKILL), 0);
    killed.Stop();  // collects it
    ASSERT_TRUE(killed.SocketPresent(1)) << "SIGKILL removed the sockets";
    const auto list = RunCli(killed.RuntimeDir(), {"--json", "list"});
    EXPECT_EQ(list.exitCode, kExitNoBox) << Trace(list);
    EXPECT_FALSE(Contains(list.out, "SIM0001")) << list.out;
    const auto version = RunCli(killed.RuntimeDir(), {"version"});
    EXPECT_EQ(version.exitCode, kExitNoBox) << Trace(version);
  }

  SimProcess sim({"--no-announce", "--boxes", "2"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  ASSERT_TRUE(PlantDeadSocket(sim.BoxDirectory() + kSocketPrefix + "SIM0000"));
  const auto list = RunCli(sim.RuntimeDir(), {"list", "-q"});
  EXPECT_EQ(list.exitCode, 0) << Trace(list);
  EXPECT_EQ(list.out, "virtual:" + sim.SocketPath(1) + "\nvirtual:" + sim.SocketPath(2) + "\n");
  // The link's look at each socket is not an open of the box.
  EXPECT_EQ(sim.Box(1)["opens"], 0);
}

// The simulator keeps at most 64 MiB a file. An upload that announced more
// ran 32768 chunks and then failed with code 3 and no word why; now its
// start is refused and --verbose says why.
TEST(CliDevice, AFileLargerThanABoxKeepsIsRefusedAtItsStartWithItsReason) {
  SimProcess sim({"--no-announce", "--verbose"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  const std::string file = sim.RuntimeDir() + "/big.bin";
  {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (64 << 20) + 1), 0);  // sparse: costs no disk
    close(fd);
  }
  const auto run = RunCli(sim.RuntimeDir(), {"upload", file});
  EXPECT_EQ(run.exitCode, kExitRefused) << Trace(run);
  EXPECT_TRUE(Contains(run.err, "code:3")) << run.err;
  const json state = sim.State();
  EXPECT_EQ(Requests(state, 1, 100), 1);
  EXPECT_EQ(Requests(state, 1, 101), 0) << "chunks were sent after a refused start";
  EXPECT_TRUE(state["boxes"][0]["firmware"]["session"].is_null());
  EXPECT_TRUE(Contains(
      sim.ErrorOutput(),
      "command 100 (upload-start), result 3 (a file of 67108865 bytes announced: more than "
      "the 67108864 bytes (64 MiB) the box keeps per file)"))
      << sim.ErrorOutput();
}

}  // namespace
}  // namespace qx740::e2e
