#pragma once
// The tool's exit codes, the same for every subcommand, and the failure that
// a subcommand raises to end with one of them.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace qx740::cli {

enum ExitCode : int {
  kExitOk = 0,
  kExitLocalFailure = 1,   // a file cannot be read, a port cannot be bound, ...
  kExitUsage = 2,          // bad options or input, refused before anything is sent
  kExitNoBox = 3,          // no box on the link (or none announced itself)
  kExitExchange = 4,       // failed exchange or time-out (result -1)
  kExitRefused = 5,        // the box answered with its own non-zero code
  kExitInterrupted = 130,  // Ctrl+C or SIGTERM, between two exchanges
};

// The help text's table of exit codes.
std::string ExitCodeHelp();

// Exit code for a command result: 0 ok, -1 a failed exchange, else refused.
ExitCode ExitForResult(int32_t result);

// Thrown by subcommands; main prints the message and exits with the code.
class CommandFailure : public std::runtime_error {
 public:
  CommandFailure(ExitCode code, const std::string& message,
                 std::optional<int32_t> result = std::nullopt)
      : std::runtime_error(message), code_(code), result_(result) {}
  ExitCode Code() const { return code_; }
  // The command's result when the failure came from an exchange.
  std::optional<int32_t> Result() const { return result_; }

 private:
  ExitCode code_;
  std::optional<int32_t> result_;
};

// Failure of a command whose result was not 0: the message gets the result
// appended ("...,code:" + result style texts end with the separator).
[[noreturn]] void FailWithResult(const std::string& messageBeforeResult, int32_t result);

[[noreturn]] void FailUsage(const std::string& message);

}  // namespace qx740::cli
