#pragma once
// Runs qx740-sim for one test: its own fresh XDG_RUNTIME_DIR (mode 0700)
// and state file, started with the test's arguments, stopped when the
// object goes. The program's path comes from the build (QX740_SIM_PATH).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace qx740::e2e {

// Generous limits for waiting on another process: they bound a test that
// went wrong, they are never what a test measures.
inline constexpr std::chrono::seconds kStartLimit{30};
inline constexpr std::chrono::seconds kWaitLimit{30};

inline constexpr const char* kSocketPrefix = "usb#vid_0525&pid_a4a8#";

class SimProcess {
 public:
  // Starts qx740-sim with args (a --state-file is added) in a fresh private
  // directory; check Ready().
  explicit SimProcess(std::vector<std::string> args = {}) {
    runtimeDir_ = MakePrivateDirectory();
    ownsDir_ = true;
    if (runtimeDir_.empty()) {
      error_ = "cannot create a private directory";
      return;
    }
    StartIn(std::move(args));
  }

  // The same, in a directory that belongs to someone else (another
  // SimProcess, say), which stays when this one goes.
  SimProcess(std::vector<std::string> args, std::string runtimeDir)
      : runtimeDir_(std::move(runtimeDir)) {
    StartIn(std::move(args));
  }

  ~SimProcess() {
    Stop();
    if (outFd_ >= 0) close(outFd_);
    std::error_code ignored;
    if (ownsDir_ && !runtimeDir_.empty()) std::filesystem::remove_all(runtimeDir_, ignored);
  }

  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // True once the simulator said "ready"; otherwise Error() says why not.
  bool Ready() const { return ready_; }
  const std::string& Error() const { return error_; }
  // The lines the simulator printed up to "ready".
  const std::vector<std::string>& Banner() const { return banner_; }
  // Everything it wrote to stderr so far.
  std::string ErrorOutput() const {
    std::ifstream in(stderrFile_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The next line the simulator prints after "ready" (a batch's "left
  // SIMnnnn", say); nothing once its output ended (OutputEnded()) or after
  // the wait limit.
  std::optional<std::string> NextLine() {
    const auto end = std::chrono::steady_clock::now() + kWaitLimit;
    for (;;) {
      if (const size_t nl = pending_.find('\n'); nl != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return line;
      }
      if (outFd_ < 0 || outputEnded_ || std::chrono::steady_clock::now() > end) return {};
      pollfd p{outFd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(outFd_, buf, sizeof buf);
      if (n <= 0) {
        outputEnded_ = true;
        continue;
      }
      pending_.append(buf, static_cast<size_t>(n));
    }
  }
  // True once the simulator closed its output (it ended).
  bool OutputEnded() const { return outputEnded_; }
  // The exit status once it ended (Stop()), else -1.
  int ExitStatus() const { return exitStatus_; }

  const std::string& RuntimeDir() const { return runtimeDir_; }
  const std::string& StateFile() const { return stateFile_; }
  std::string BoxDirectory() const { return runtimeDir_ + "/qx740/boxes/"; }
  // Socket of box n (1-based): SIM0001, SIM0002, ...
  std::string SocketPath(int box = 1) const {
    char serial[16];
    std::snprintf(serial, sizeof serial, "SIM%04d", box);
    return BoxDirectory() + kSocketPrefix + serial;
  }
  bool SocketPresent(int box = 1) const {
    struct stat st {};
    return lstat(SocketPath(box).c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  }

  // The state as it is now: a running simulator writes its state file at
  // most a few times a second, so it is asked (SIGUSR1) to write it at once
  // and the file is read once that write came. Null when unreadable.
  nlohmann::json State() const {
    if (pid_ > 0 && ready_) {
      const int64_t before = Writes(ReadStateFile());
      if (kill(pid_, SIGUSR1) == 0) {
        const auto end = std::chrono::steady_clock::now() + kWaitLimit;
        for (;;) {
          auto state = ReadStateFile();
          if (Writes(state) > before || std::chrono::steady_clock::now() > end) return state;
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      }
    }
    return ReadStateFile();
  }
  // The state file as the simulator last wrote it; null when unreadable.
  nlohmann::json ReadStateFile() const {
    std::ifstream in(stateFile_);
    if (!in) return nullptr;
    return nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  }
  static int64_t Writes(const nlohmann::json& state) {
    if (!state.is_object() || !state.contains("writes")) return -1;
    const auto& writes = state.at("writes");
    return writes.is_number_integer() ? writes.get<int64_t>() : -1;
  }
  // The state of box n (1-based).
  nlohmann::json Box(int box = 1) const {
    const auto state = State();
    if (!state.is_object() || state["boxes"].size() < static_cast<size_t>(box)) return nullptr;
    return state["boxes"][box - 1];
  }

  // Polls until condition holds (true) or the wait limit passes (false).
  static bool WaitFor(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = kWaitLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Points this process's XDG_RUNTIME_DIR at the simulator's directory, so
  // that the USB link finds its boxes.
  void UseForThisProcess() const { setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1); }

  // SIGTERM, then the exit status (-1 when it had to be killed or never ran).
  int Stop() {
    if (pid_ <= 0) return exitStatus_;
    kill(pid_, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + kWaitLimit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        status = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    exitStatus_ = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exitStatus_;
  }

  pid_t Pid() const { return pid_; }

 private:
  static std::string MakePrivateDirectory() {
    // Under the build tree when the socket paths fit there, else in /tmp.
    std::string base = QX740_E2E_WORK_DIR;
    std::error_code ignored;
    std::filesystem::create_directories(base, ignored);
    const size_t socketPath = base.size() + std::string("/sim-XXXXXX/qx740/boxes/").size() +
                              std::string(kSocketPrefix).size() + 7;
    if (socketPath >= 100) base = "/tmp";
    std::string pattern = base + (base == "/tmp" ? "/qx740-e2e-XXXXXX" : "/sim-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) return {};
    chmod(pattern.c_str(), 0700);
    return pattern;
  }

  void StartIn(std::vector<std::string> args) {
    static int instance = 0;
    const std::string tag = std::to_string(getpid()) + "-" + std::to_string(++instance);
    stateFile_ = runtimeDir_ + "/state-" + tag + ".json";
    stderrFile_ = runtimeDir_ + "/stderr-" + tag + ".txt";
    // The tests compare the bytes a box received: the state keeps them.
    args.insert(args.begin(),
                {QX740_SIM_PATH, "--state-file", stateFile_, "--state-firmware", "bytes"});

    // The child's environment is prepared here: between fork and exec only
    // async-signal-safe calls are allowed.
    std::vector<std::string> envText = {"XDG_RUNTIME_DIR=" + runtimeDir_};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string_view(*e).starts_with("XDG_RUNTIME_DIR=")) continue;
      envText.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : envText)
      envp.push_back(e.data());
    envp.push_back(nullptr);

    const int errFd = open(stderrFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
      error_ = "pipe failed";
      return;
    }
    std::vector<char*> argv;
    for (const auto& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      if (errFd >= 0) dup2(errFd, STDERR_FILENO);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (errFd >= 0) close(errFd);
    close(out[1]);
    outFd_ = out[0];
    if (pid_ < 0) {
      error_ = "fork failed";
      return;
    }
    WaitForReady();
  }

  void WaitForReady() {
    const auto end = std::chrono::steady_clock::now() + kStartLimit;
    std::string& pending = pending_;  // what follows "ready" stays for NextLine()
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{outFd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(outFd_, buf, sizeof buf);
      if (n <= 0) {
        error_ = "qx740-sim ended before it was ready (exit status " + std::to_string(Stop()) +
                 "): " + ErrorOutput();
        return;
      }
      pending.append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        banner_.push_back(line);
        if (line == "ready") {
          ready_ = true;
          return;
        }
      }
    }
    error_ = "qx740-sim did not say ready: " + ErrorOutput();
  }

  std::string runtimeDir_;
  bool ownsDir_ = false;
  std::string stateFile_;
  std::string stderrFile_;
  pid_t pid_ = -1;
  int outFd_ = -1;
  int exitStatus_ = -1;
  bool ready_ = false;
  std::string error_;
  std::vector<std::string> banner_;
  std::string pending_;
  bool outputEnded_ = false;
};

}  // namespace qx740::e2e
