#pragma once
// Help texts: the part every --help ends with (secrets, JSON, exit codes)
// and a subcommand's own details (what it prints with --json) before it.

#include <string>

namespace CLI {
class App;
}

namespace qx740::cli {

std::string CommonHelpFooter();

// Sets the subcommand's help footer to details, then the common part.
void SetHelpDetails(CLI::App& command, const std::string& details);

}  // namespace qx740::cli
