#pragma once
// The tool's exit codes, the same for every subcommand, and the failure that
// a subcommand raises to end with one of them.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx740::cli {

enum ExitCode : int {
  kExitOk = 0,
  kExitLocalFailure = 1,   // a port cannot be bound, the ledger cannot be written, ...
  kExitUsage = 2,          // bad options or input (an unreadable file too), nothing sent
  kExitNoBox = 3,          // no box on the link (or none announced itself)
  kExitExchange = 4,       // no valid reply: time-out, box gone, broken reply
  kExitRefused = 5,        // the box answered with its own non-zero code
  kExitInterrupted = 130,  // Ctrl+C or SIGTERM, between two exchanges
};

// The help text's table of exit codes.
std::string ExitCodeHelp();

// One problem of a file the command read: its line (0: the file as a
// whole) and what is wrong there.
struct FileProblem {
  std::string file;
  int line = 0;
  std::string message;
};

// Thrown by subcommands; main prints the message and exits with the code.
class CommandFailure : public std::runtime_error {
 public:
  CommandFailure(ExitCode code, const std::string& message,
                 std::optional<int32_t> result = std::nullopt)
      : std::runtime_error(message), code_(code), result_(result) {}
  // A failure of the input files, each problem listed (under --json too).
  CommandFailure(ExitCode code, const std::string& message, std::vector<FileProblem> problems)
      : std::runtime_error(message), code_(code), problems_(std::move(problems)) {}
  ExitCode Code() const { return code_; }
  // The command's result when the failure came from an exchange.
  std::optional<int32_t> Result() const { return result_; }
  const std::vector<FileProblem>& Problems() const { return problems_; }

 private:
  ExitCode code_;
  std::optional<int32_t> result_;
  std::vector<FileProblem> problems_;
};

// A failed command as the user is told: the exit code, the message and the
// result (the box's own code when it answered, else -1).
struct ResultReport {
  ExitCode exit = kExitOk;
  std::string message;
  int32_t code = 0;
};

// Describes the command routine's result from the exchange it just ran:
// the box's own code even where the routine folded it into -1 (exit 5),
// else what went wrong (no reply within the read limit, the box gone, a
// broken reply; exit 4). messageBeforeResult is the window's text that ends
// just before the code ("get device info fail,code:").
ResultReport DescribeResult(const std::string& messageBeforeResult, int32_t result);

// The read time limit (ms) of the link in use, for a command code; set
// while a box session lives, so that a time-out can name its limit.
void SetReplyLimitSource(std::function<int(uint16_t)> source);

// Throws the failure that DescribeResult describes.
[[noreturn]] void FailWithResult(const std::string& messageBeforeResult, int32_t result);

[[noreturn]] void FailUsage(const std::string& message);

}  // namespace qx740::cli
