#pragma once
// Help texts: the tool's own --help ends with the notes every subcommand
// shares (secrets, JSON, exit codes); a subcommand's --help shows its own
// options and details first, then the global options in one short block.

#include <string>

namespace CLI {
class App;
}

namespace qx740::cli {

// The end of `qx740ctl --help`: the shared notes, then the global block.
std::string CommonHelpFooter();

// The global options in one short block; every --help ends with it.
std::string GlobalOptionsBlock();

// Sets the subcommand's help footer to details, then the global block.
void SetHelpDetails(CLI::App& command, const std::string& details);

}  // namespace qx740::cli
