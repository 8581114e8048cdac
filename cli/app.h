#pragma once
// The tool's parser and its run: kept out of main so that main stays a line.

#include <span>
#include <string_view>

namespace CLI {
class App;
}

namespace qx740::cli {

struct Context;

// A group of subcommands, with the top-level words it adds.
struct CommandGroup {
  std::span<const std::string_view> words;
  void (*add)(CLI::App& app, Context& context);
};

// The subcommands a program runs itself, in the order its help lists them.
// Words that name none of them (another subcommand, none at all, the help of
// the whole tree) go to `elsewhere`, which runs the whole tool on the same
// arguments and returns only when it cannot (throwing a CommandFailure);
// without it, this table is the whole tool.
struct CommandTable {
  std::span<const CommandGroup> groups;
  void (*elsewhere)(int argc, char** argv) = nullptr;
};

// Parses the arguments, runs the chosen subcommand and returns the exit code.
int Run(int argc, char** argv, const CommandTable& table);

}  // namespace qx740::cli
