/*
 * Builds the footer that ends a subcommand's help: its own details first, then the common notes
 * and the exit codes.
 */
#include "cli/help.h"

#include <CLI/CLI.hpp>

#include "cli/exit_codes.h"

namespace qx740::cli {

std::string CommonHelpFooter() {
  return "\nGlobal options (--device, --timeout, --verbose, --json) may stand before or\n"
         "after the subcommand.\n"
         "Secrets (the WiFi password, the app key) are read from standard input, never\n"
         "taken from the command line.\n"
         "With --json a run prints one JSON object on stdout. A failure prints\n"
         "{\"error\": {\"message\", \"exit_code\", \"result\"}} instead (result: the box's\n"
         "code, when there is one), unless the subcommand's own object already came.\n\n" +
         ExitCodeHelp();
}

void SetHelpDetails(CLI::App& command, const std::string& details) {
  // The leading newline sets the details apart from the option list; details should end in a
  // newline too, as the common part adds just one.
  command.footer("\n" + details + CommonHelpFooter());
}

}  // namespace qx740::cli
