#include "cli/exit_codes.h"

namespace qx740::cli {

std::string ExitCodeHelp() {
  return "Exit codes:\n"
         "  0  success\n"
         "  1  local failure (a file cannot be read, the UDP port cannot be bound)\n"
         "  2  usage error: bad options, an illegal address or a text too long for its\n"
         "     field (nothing is sent)\n"
         "  3  no box found\n"
         "  4  failed exchange or time-out (result -1)\n"
         "  5  the box refused (its code is printed)\n"
         "  130  interrupted (Ctrl+C or SIGTERM) between two exchanges\n";
}

ExitCode ExitForResult(int32_t result) {
  if (result == 0) return kExitOk;
  return result == -1 ? kExitExchange : kExitRefused;
}

void FailWithResult(const std::string& messageBeforeResult, int32_t result) {
  throw CommandFailure(ExitForResult(result), messageBeforeResult + std::to_string(result), result);
}

void FailUsage(const std::string& message) {
  throw CommandFailure(kExitUsage, message);
}

}  // namespace qx740::cli
