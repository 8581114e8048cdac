#pragma once
// The tool's parser and its run: kept out of main so that main stays a line.

namespace qx740::cli {

// Parses the arguments, runs the chosen subcommand and returns the exit code.
int Run(int argc, char** argv);

}  // namespace qx740::cli
