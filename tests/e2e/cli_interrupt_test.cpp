// Ctrl+C, SIGTERM and SIGHUP against the real qx740ctl: at the password
// prompt, on a real terminal (a tmux pane running sh), and while it waits
// for a box of qx740-sim that takes its time or never answers.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/cli_run.h"
#include "e2e/sim_process.h"

namespace qx740::e2e {
namespace {

constexpr int kJoinCommand = 42;   // the WiFi network and password
constexpr int kScanCommand = 41;   // the access point list
constexpr int kWiredCommand = 20;  // the wired address settings

int Requests(const SimProcess& sim, int command) {
  const nlohmann::json box = sim.Box();
  if (!box.is_object()) return -1;
  const auto key = std::to_string(command);
  return box["requests"].contains(key) ? box["requests"][key].get<int>() : 0;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;)
      out.append(buf, n);
    pclose(pipe);
  }
  return out;
}

// A tmux server of the test's own (its own socket) with one pane that runs
// sh: a real terminal, and a shell that, unlike bash, does not put the
// terminal back after a program that leaves it without echo.
class TerminalPane {
 public:
  TerminalPane() : server_("qx740-test-" + std::to_string(getpid())) {
    ok_ = Tmux("-f /dev/null new-session -d -x 160 -y 40 -s t /bin/sh 2>/dev/null");
  }
  ~TerminalPane() { Tmux("kill-server 2>/dev/null"); }
  TerminalPane(const TerminalPane&) = delete;
  TerminalPane& operator=(const TerminalPane&) = delete;

  bool Ok() const { return ok_; }
  // Types text literally, then Enter.
  void TypeLine(const std::string& text) const {
    EXPECT_TRUE(Tmux("send-keys -t t -l " + Quoted(text)));
    Keys("Enter");
  }
  // Named keys: "C-c", "C-d", "Enter".
  void Keys(const std::string& keys) const { EXPECT_TRUE(Tmux("send-keys -t t " + keys)); }
  std::string Screen() const {
    return Output("tmux -L " + server_ + " capture-pane -p -J -t t -S -100");
  }
  // Polls the screen until it matches (true) or the wait limit passes.
  bool WaitForScreen(const std::regex& wanted) const {
    return SimProcess::WaitFor([&] { return std::regex_search(Screen(), wanted); });
  }

 private:
  // One tmux command on the pane's server; true when it succeeded.
  bool Tmux(const std::string& arguments) const {
    return std::system(("tmux -L " + server_ + " " + arguments).c_str()) == 0;
  }

  std::string server_;
  bool ok_ = false;
};

enum class WayOut { kCtrlC, kTerm, kHangUp, kEndOfInput };

struct PromptCase {
  const char* name;
  WayOut way;
  std::vector<std::string> args;
};

// One way out of the prompt ends it at once, with the terminal's echo on
// again and, for a signal, exit 130 and nothing sent. The shell line prints
// the exit status and whether echo is on, as the shell finds the terminal,
// each on a line of its own (the typed line holds the same words).
TEST(CliInterrupt, EveryWayOutOfThePasswordPromptEndsItAndRestoresTheEcho) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
  const std::vector<PromptCase> cases = {
      {"Ctrl+C at the WiFi password", WayOut::kCtrlC, {"wifi", "join", "Net"}},
      {"Ctrl+C at the app key",
       WayOut::kCtrlC,
       {"mqtt", "set", "--app-id", "a", "--server-url", "u", "--sn", "s"}},
      {"SIGTERM", WayOut::kTerm, {"wifi", "join", "Net"}},
      {"SIGHUP", WayOut::kHangUp, {"wifi", "join", "Net"}},
      {"end of input", WayOut::kEndOfInput, {"wifi", "join", "Net"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimProcess sim({"--no-announce", "--wifi"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    TerminalPane pane;
    ASSERT_TRUE(pane.Ok());
    const std::string pidFile = sim.RuntimeDir() + "/ctl.pid";
    std::string command = std::string(QX740CTL_PATH);
    for (const auto& arg : c.args)
      command += " " + Quoted(arg);
    pane.TypeLine("XDG_RUNTIME_DIR=" + Quoted(sim.RuntimeDir()) + " sh -c " +
                  Quoted("echo $$ > " + Quoted(pidFile) + "; exec " + command) +
                  "; echo \"rc=$?\"; case \" $(stty -a) \" in *' -echo '*) echo echo=off;; *) "
                  "echo echo=on;; esac");
    ASSERT_TRUE(pane.WaitForScreen(std::regex("(WiFi password|App key):"))) << pane.Screen();
    const pid_t pid = std::stoi(ReadWholeFile(pidFile));
    switch (c.way) {
      case WayOut::kCtrlC:
        pane.Keys("C-c");  // once
        break;
      case WayOut::kTerm:
        kill(pid, SIGTERM);
        break;
      case WayOut::kHangUp:
        kill(pid, SIGHUP);
        break;
      case WayOut::kEndOfInput:
        pane.Keys("C-d");
        break;
    }
    if (!pane.WaitForScreen(std::regex("\necho=(on|off)\n"))) {
      ADD_FAILURE() << "the prompt did not end:\n" << pane.Screen();
      continue;
    }
    const std::string screen = pane.Screen();
    EXPECT_NE(screen.find("\necho=on\n"), std::string::npos) << screen;
    if (c.way != WayOut::kEndOfInput) {
      EXPECT_NE(screen.find("\nrc=130\n"), std::string::npos) << screen;
      EXPECT_NE(screen.find("qx740ctl: interrupted"), std::string::npos) << screen;
      EXPECT_EQ(Requests(sim, kJoinCommand), 0);
    } else {
      EXPECT_EQ(screen.find("\nrc=130\n"), std::string::npos) << screen;
    }
  }
}

struct WaitCase {
  const char* name;
  std::vector<std::string> simArgs;
  std::vector<std::string> args;
  int command;          // the request the box is working on when the signal comes
  int limitMs;          // the read time limit of that wait
  bool answers;         // the box answers within the wait (after the signal)
  const char* success;  // what the command prints when it succeeds
};

// One signal while the box is waited for is told at once, with the time the
// wait may still take; the command still waits for the reply (so that it
// meets no later program), then ends with exit 130 and never with its
// success, whether the box answered or not.
TEST(CliInterrupt, OneSignalDuringALongWaitIsToldAtOnceAndEndsWithoutSuccess) {
  const std::vector<WaitCase> cases = {
      {"a scan with no reply",
       {"--fault", "41:drop"},
       {"--timeout", "4000", "wifi", "scan"},
       kScanCommand,
       4000,
       false,
       "SSID"},
      {"eth the box works on",
       {"--fault", "20:delay:2500"},
       {"eth", "--dhcp"},
       kWiredCommand,
       30000,
       true,
       "wired network set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> simArgs = {"--no-announce", "--wifi"};
    simArgs.insert(simArgs.end(), c.simArgs.begin(), c.simArgs.end());
    SimProcess sim(simArgs);
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    for (const int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(signal);
      const int before = Requests(sim, c.command);
      CliProcess run(sim.RuntimeDir(), c.args);
      ASSERT_TRUE(run.Started());
      ASSERT_TRUE(SimProcess::WaitFor([&] { return Requests(sim, c.command) > before; }));
      const auto signalled = std::chrono::steady_clock::now();
      run.Signal(signal);
      const std::regex told(
          "qx740ctl: stopping: waiting at most ([0-9]+) s for the box to answer\n");
      // Told while the command still waits: before the box's reply or the
      // time limit could end the exchange.
      std::optional<int> left;  // the seconds it said
      while (!run.Ended() &&
             std::chrono::steady_clock::now() - signalled < std::chrono::seconds(2)) {
        const std::string err = run.ErrSoFar();
        if (std::smatch seconds; std::regex_search(err, seconds, told)) {
          left = std::stoi(seconds[1]);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      const CliResult result = run.Finish();
      EXPECT_TRUE(left.has_value()) << Trace(result);
      if (left) {
        EXPECT_GE(*left, 1);
        EXPECT_LE(*left, (c.limitMs + 999) / 1000);
      }
      EXPECT_EQ(result.exitCode, kExitInterrupted) << Trace(result);
      EXPECT_EQ(result.out.find(c.success), std::string::npos) << Trace(result);
      EXPECT_NE(result.err.find("qx740ctl: interrupted"), std::string::npos) << Trace(result);
      EXPECT_EQ(result.err.find("no reply"), std::string::npos) << Trace(result);
      // The box answers the next program with its own reply, not the late one.
      const CliResult version = RunCli(sim.RuntimeDir(), {"version"});
      EXPECT_EQ(version.exitCode, 0) << Trace(version);
    }
  }
}

}  // namespace
}  // namespace qx740::e2e
