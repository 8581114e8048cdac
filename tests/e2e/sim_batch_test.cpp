// qx740-sim's batch: boxes that come onto the link one after another and
// leave when told (SIGUSR2) or once idle, as qx740ctl and the announcements
// see them; faults scoped to one box; the state of every box kept.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/cli_run.h"
#include "e2e/sim_process.h"

namespace qx740::e2e {
namespace {

using nlohmann::json;

// Boxes count from 1, as in the simulator's own output, and the number is padded to four digits:
// box 2 gives "SIM0002". Sixteen bytes hold even the widest int: 3 letters, 11 characters and the
// terminator make 15.
std::string Serial(int box) {
  char text[16];
  std::snprintf(text, sizeof text, "SIM%04d", box);
  return text;
}

// The line expected when a box comes onto the link. The tests compare it whole, so a wrong serial,
// a wrong socket path or any extra text fails.
std::string BoxLine(const SimProcess& sim, int box) {
  return "box " + Serial(box) + " virtual:" + sim.SocketPath(box);
}

// What `qx740ctl list -q` sees: the paths of the boxes on the link.
std::string Listed(const SimProcess& sim) {
  return RunCli(sim.RuntimeDir(), {"list", "-q"}).out;
}

CliResult SetWired(const SimProcess& sim, const std::string& ip) {
  return RunCli(sim.RuntimeDir(), {"eth", "--ip", ip, "--mask", "255.0.0.0", "--gw", "10.0.0.1",
                                   "--dns", "10.0.0.1"});
}

// The options in more go after the common ones. The short gap of 0.05 s between two boxes keeps
// the tests quick.
std::vector<std::string> BatchArgs(int boxes, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"--no-announce", "--boxes",     std::to_string(boxes),
                                   "--batch",       "--batch-gap", "0.05"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(SimBatchE2e, EachBoxAppearsOnlyAfterTheOneBeforeWasUnplugged) {
  SimProcess sim(BatchArgs(3));
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  // Three boxes were asked for, yet only the first may be announced before "ready".
  EXPECT_EQ(sim.Banner(), (std::vector<std::string>{BoxLine(sim, 1), "ready"}));

  for (int box = 1; box <= 3; ++box) {
    SCOPED_TRACE(Serial(box));
    // Compared as a whole, so a second box on the link at the same time would fail here too.
    EXPECT_EQ(Listed(sim), "virtual:" + sim.SocketPath(box) + "\n");
    const auto set = SetWired(sim, "10.0.0." + std::to_string(box));
    EXPECT_EQ(set.exitCode, 0) << Trace(set);

    ASSERT_EQ(kill(sim.Pid(), SIGUSR2), 0);
    // The signal is handled in another process at its own pace. Reading this line first makes sure
    // the box has gone before its socket is looked for.
    EXPECT_EQ(sim.NextLine(), "left " + Serial(box));
    EXPECT_FALSE(sim.SocketPresent(box));
    // The last box has no successor; after its "left" line comes "batch done".
    if (box < 3) {
      EXPECT_EQ(sim.NextLine(), BoxLine(sim, box + 1));
    }
  }
  EXPECT_EQ(sim.NextLine(), "batch done");
  EXPECT_EQ(Listed(sim), "");

  // Without --batch-exit the simulator stays; each box kept what it got.
  const json state = sim.State();
  // An assertion, since indexing a const json array past its end is undefined.
  ASSERT_EQ(state["boxes"].size(), 3u) << state.dump();
  for (int box = 1; box <= 3; ++box) {
    SCOPED_TRACE(Serial(box));
    const json& entry = state["boxes"][box - 1];
    EXPECT_EQ(entry["name"], Serial(box));
    EXPECT_EQ(entry["eth0"]["ip"], "10.0.0." + std::to_string(box));
    EXPECT_EQ(entry["present"], false);
    EXPECT_EQ(entry["batch"], "left");
  }
  EXPECT_EQ(sim.Stop(), 0);
}

TEST(SimBatchE2e, StateFileTellsWaitingCurrentAndLeftBoxesApart) {
  SimProcess sim(BatchArgs(3));
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  ASSERT_EQ(kill(sim.Pid(), SIGUSR2), 0);
  ASSERT_EQ(sim.NextLine(), "left SIM0001");
  // Waiting for box 2's line gets past the gap between boxes, so that the state read next has a
  // current box.
  ASSERT_EQ(sim.NextLine(), BoxLine(sim, 2));

  const json state = sim.State();
  ASSERT_EQ(state["boxes"].size(), 3u) << state.dump();
  // After one unplug box 1 has left, box 2 is on the link and box 3 has yet to come; box n is
  // found at index n - 1.
  const char* stages[] = {"left", "current", "waiting"};
  for (int box = 1; box <= 3; ++box) {
    SCOPED_TRACE(Serial(box));
    EXPECT_EQ(state["boxes"][box - 1]["batch"], stages[box - 1]);
    EXPECT_EQ(state["boxes"][box - 1]["present"], box == 2);
  }
}

TEST(SimBatchE2e, IdleBoxLeavesByItselfAndBatchExitEndsTheProgram) {
  SimProcess sim(BatchArgs(2, {"--batch-leave-after", "0.3", "--batch-exit"}));
  ASSERT_TRUE(sim.Ready()) << sim.Error();

  // The idle time counts from a request: a box nobody spoke to stays, so
  // that a slow tool still finds it. (Timers never fire early: a box that
  // counted from its appearance would be gone by now.)
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // Twice the 0.3 s leave time has passed by now without a request.
  EXPECT_TRUE(sim.SocketPresent(1));
  EXPECT_EQ(sim.Box(1)["batch"], "current");

  for (int box = 1; box <= 2; ++box) {
    SCOPED_TRACE(Serial(box));
    const auto set = SetWired(sim, "10.0.1." + std::to_string(box));
    // This request is what starts the idle time, so the box leaves without a signal.
    ASSERT_EQ(set.exitCode, 0) << Trace(set);
    EXPECT_EQ(sim.NextLine(), "left " + Serial(box));
    if (box < 2) {
      EXPECT_EQ(sim.NextLine(), BoxLine(sim, box + 1));
    }
  }
  EXPECT_EQ(sim.NextLine(), "batch done");
  EXPECT_EQ(sim.NextLine(), std::nullopt);
  EXPECT_TRUE(sim.OutputEnded());
  EXPECT_EQ(sim.Stop(), 0);

  // The state written at the end holds both boxes.
  const json state = sim.ReadStateFile();
  // The program has ended, so the file is read as it stands.
  ASSERT_EQ(state["boxes"].size(), 2u);
  EXPECT_EQ(state["boxes"][0]["eth0"]["ip"], "10.0.1.1");
  EXPECT_EQ(state["boxes"][1]["eth0"]["ip"], "10.0.1.2");
}

TEST(SimBatchE2e, RestartBringsTheSameBoxBackNotTheNext) {
  SimProcess sim(BatchArgs(2, {"--restart-seconds", "0.1"}));
  ASSERT_TRUE(sim.Ready()) << sim.Error();

  const auto restart = RunCli(sim.RuntimeDir(), {"restart"});
  ASSERT_EQ(restart.exitCode, 0) << Trace(restart);
  // Back from the restart: the box counted it and is no longer away.
  ASSERT_TRUE(SimProcess::WaitFor([&] {
    // One snapshot per try, so that both fields come from the same state. A null "away" alone
    // would not show that a restart had taken place.
    const json box = sim.Box(1);
    return box["restarts"] == 1 && box["away"].is_null();
  }));
  EXPECT_TRUE(sim.SocketPresent(1));
  // The restarting box keeps its turn, so box 2 must still be waiting.
  EXPECT_FALSE(sim.SocketPresent(2));

  // The restart printed nothing: the next line is the unplug's.
  ASSERT_EQ(kill(sim.Pid(), SIGUSR2), 0);
  EXPECT_EQ(sim.NextLine(), "left SIM0001");
  EXPECT_EQ(sim.NextLine(), BoxLine(sim, 2));
}

TEST(SimBatchE2e, BoxFaultRefusesOnItsBoxOnlyWhileFaultAppliesToAll) {
  // Box 2 refuses the wired settings; every box refuses the MQTT settings.
  SimProcess sim(BatchArgs(3, {"--box-fault", "2:20:refuse:7", "--fault", "51:refuse:9"}));
  ASSERT_TRUE(sim.Ready()) << sim.Error();

  for (int box = 1; box <= 3; ++box) {
    SCOPED_TRACE(Serial(box));
    const auto set = SetWired(sim, "10.0.2." + std::to_string(box));
    // Only box 2 has a fault for command 20: the exit codes over the loop are 0, kExitRefused, 0.
    EXPECT_EQ(set.exitCode, box == 2 ? kExitRefused : 0) << Trace(set);
    const auto mqtt = RunCli(sim.RuntimeDir(),
                             {"mqtt", "set", "--app-id", "a", "--server-url", "u", "--sn", "s"});
    EXPECT_EQ(mqtt.exitCode, kExitRefused) << Trace(mqtt);

    ASSERT_EQ(kill(sim.Pid(), SIGUSR2), 0);
    ASSERT_EQ(sim.NextLine(), "left " + Serial(box));
    if (box < 3) {
      ASSERT_EQ(sim.NextLine(), BoxLine(sim, box + 1));
    }
  }

  const json state = sim.State();
  ASSERT_EQ(state["boxes"].size(), 3u) << state.dump();
  // The exit codes show only what the tool reported; the state shows that box 2 did not take its
  // address while both neighbours did.
  EXPECT_EQ(state["boxes"][0]["eth0"]["ip"], "10.0.2.1");
  EXPECT_NE(state["boxes"][1]["eth0"]["ip"], "10.0.2.2");
  EXPECT_EQ(state["boxes"][2]["eth0"]["ip"], "10.0.2.3");
}

TEST(SimBatchE2e, OnlyTheBoxOnTheLinkAnnouncesItself) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  // The port stays 0 from the initialisation, so bind picks a free one and getsockname below reads
  // it back. Binding before the simulator starts lets its first datagrams queue here.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string target = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  // The announced device names, each datagram's; waits for count of them.
  const auto names = [fd](size_t count, bool drainFirst) {
    std::vector<std::string> seen;
    std::vector<char> buf(2048);
    if (drainFirst) {
      // Empties the queue without blocking: recv returns -1 once nothing is left.
      while (recv(fd, buf.data(), buf.size(), MSG_DONTWAIT) > 0) {
      }
    }
    while (seen.size() < count) {
      pollfd p{fd, POLLIN, 0};
      // On a timeout the list stays short, so the caller's comparison fails and the test does not
      // hang. poll takes milliseconds.
      if (poll(&p, 1, static_cast<int>(kWaitLimit.count() * 1000)) <= 0) break;
      const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
      // A failed recv gives an empty text, which is then counted as "other".
      const std::string bytes(buf.data(), n > 0 ? static_cast<size_t>(n) : 0);
      seen.push_back(bytes.find("QX740-SIM0001") != std::string::npos   ? "SIM0001"
                     : bytes.find("QX740-SIM0002") != std::string::npos ? "SIM0002"
                                                                        : "other");
    }
    return seen;
  };

  // BatchArgs is not used here, because it passes --no-announce.
  SimProcess sim({"--boxes", "2", "--batch", "--batch-gap", "0.05", "--announce-to", target,
                  "--interval", "20"});
  ASSERT_TRUE(sim.Ready()) << sim.Error();
  EXPECT_EQ(names(5, false), std::vector<std::string>(5, "SIM0001"));

  ASSERT_EQ(kill(sim.Pid(), SIGUSR2), 0);
  ASSERT_EQ(sim.NextLine(), "left SIM0001");
  ASSERT_EQ(sim.NextLine(), BoxLine(sim, 2));
  // Whatever box 1 sent went out before its "left" line.
  EXPECT_EQ(names(5, true), std::vector<std::string>(5, "SIM0002"));
  close(fd);
}

TEST(SimBatchE2e, MistakenBatchOptionsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    // A part of the expected error message, not the whole of it.
    const char* says;
  };
  // The first three give a batch option without --batch. Box 3 of 2 is out of range, while box 0
  // and box x are answered with the expected form of the option.
  const Case cases[] = {
      {{"--batch-gap", "1"}, "--batch"},
      {{"--batch-leave-after", "1"}, "--batch"},
      {{"--batch-exit"}, "--batch"},
      {{"--batch", "--gadget", "/dev/null"}, "--gadget"},
      {{"--boxes", "2", "--box-fault", "3:20:refuse:7"}, "from 1 to the number of boxes (2)"},
      {{"--box-fault", "0:20:refuse:7"}, "BOX:CMD:KIND"},
      {{"--box-fault", "x:20:refuse:7"}, "BOX:CMD:KIND"},
      {{"--box-fault", "1:20:refuse:0"}, "non-zero"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--no-announce"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The case's own options come last, so the trace shows its final argument, such as
    // "3:20:refuse:7".
    SCOPED_TRACE(args.back());
    SimProcess sim(args);
    EXPECT_FALSE(sim.Ready());
    EXPECT_NE(sim.Error().find(c.says), std::string::npos) << sim.Error();
  }
}

}  // namespace
}  // namespace qx740::e2e
