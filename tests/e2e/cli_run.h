#pragma once
// Runs the real qx740ctl (its path comes from the build: QX740CTL_PATH) as a
// child process with a chosen XDG_RUNTIME_DIR and standard input, and
// collects its exit status, stdout and stderr.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace qx740::e2e {

struct CliResult {
  int exitCode = -1;  // -1: did not run or did not exit normally
  std::string out;
  std::string err;
};

// qx740ctl's exit statuses, as its manual gives them.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoBox = 3;
inline constexpr int kExitExchange = 4;
inline constexpr int kExitRefused = 5;
inline constexpr int kExitInterrupted = 130;

// A run's exit status and both outputs, for a failed expectation.
inline std::string Trace(const CliResult& run) {
  return "exit " + std::to_string(run.exitCode) + "\nstdout: " + run.out + "\nstderr: " + run.err;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// qx740ctl running in the background. runtimeDir: the XDG_RUNTIME_DIR of
// the run (a simulator's directory, or an empty private one for "no box").
// input: what the program reads on standard input (a file, so never a
// terminal).
class CliProcess {
 public:
  CliProcess(const std::string& runtimeDir, const std::vector<std::string>& args,
             const std::string& input = {}) {
    const std::string scratch =
        runtimeDir + "/cli-" + std::to_string(getpid()) + "-" + std::to_string(++count_);
    outFile_ = scratch + ".out";
    errFile_ = scratch + ".err";
    inFile_ = scratch + ".in";
    {
      std::ofstream in(inFile_, std::ios::binary | std::ios::trunc);
      in << input;
    }

    std::vector<std::string> envText = {"XDG_RUNTIME_DIR=" + runtimeDir};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string_view(*e).starts_with("XDG_RUNTIME_DIR=")) continue;
      envText.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : envText)
      envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argText = {QX740CTL_PATH};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argText)
      argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inFile_.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~CliProcess() {
    if (pid_ > 0) Finish();
    std::error_code ignored;
    for (const auto& f : {inFile_, outFile_, errFile_})
      std::filesystem::remove(f, ignored);
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  // Standard error and standard output as written so far.
  std::string ErrSoFar() const { return ReadWholeFile(errFile_); }
  std::string OutSoFar() const { return ReadWholeFile(outFile_); }
  pid_t Pid() const { return pid_; }
  void Signal(int signal) const {
    if (pid_ > 0 && !ended_) kill(pid_, signal);
  }
  // Whether the program ended (it is collected; Finish() still gives its
  // result).
  bool Ended() {
    if (pid_ > 0 && !ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }

  // Waits for the program to end and collects what it wrote.
  CliResult Finish() {
    CliResult result;
    if (pid_ > 0) {
      // A generous bound for a run that went wrong; never what a test measures.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      int status = status_;
      pid_t done = ended_ ? pid_ : 0;
      while (done == 0 && (done = waitpid(pid_, &status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() > end) {
          kill(pid_, SIGKILL);
          waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (done == pid_ && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
      pid_ = -1;
    }
    result.out = ReadWholeFile(outFile_);
    result.err = ReadWholeFile(errFile_);
    return result;
  }

 private:
  static inline int count_ = 0;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  std::string outFile_;
  std::string errFile_;
  std::string inFile_;
};

inline CliResult RunCli(const std::string& runtimeDir, const std::vector<std::string>& args,
                        const std::string& input = {}) {
  CliProcess process(runtimeDir, args, input);
  return process.Finish();
}

}  // namespace qx740::e2e
