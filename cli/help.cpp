/*
 * Builds the footers that close the help texts. The tool's own joins the shared notes, the exit
 * codes and the global options; a subcommand's joins its details and the same options block.
 */
#include "cli/help.h"

#include <CLI/CLI.hpp>

#include "cli/exit_codes.h"

namespace qx740::cli {

std::string CommonHelpFooter() {
  return "\nSecrets (the WiFi password, the app key) are read from standard input, never\n"
         "taken from the command line.\n"
         "With --json every run prints one JSON object on stdout, usage errors and\n"
         "--help included. A failure prints {\"error\": {\"message\", \"exit_code\",\n"
         "\"result\"}} instead (result: the box's code, when there is one), unless the\n"
         "subcommand's own object already came.\n"
         "`qx740ctl help SUBCOMMAND` is `qx740ctl SUBCOMMAND --help`.\n\n" +
         ExitCodeHelp() + GlobalOptionsBlock();
}

std::string GlobalOptionsBlock() {
  return "\nGlobal options:\n"
         "  --device BOX  --timeout MS  -v (a line per exchange)  -vv (every frame)\n"
         "  --json  -V,--version  -h,--help  (before or after the subcommand)\n";
}

void SetHelpDetails(CLI::App& command, const std::string& details) {
  // The block starts with a line break, so details that end with one get a blank line before it.
  command.footer("\n" + details + GlobalOptionsBlock());
}

}  // namespace qx740::cli
