#pragma once
// What every subcommand shares: the global options and the action that the
// chosen subcommand leaves for main to run once parsing has succeeded.

#include <functional>
#include <string>

namespace qx740::cli {

struct GlobalOptions {
  std::string device;  // empty: the first box found
  int timeoutMs = 0;   // 0: each command's own limit (5 s queries, 30 s work)
  int verbose = 0;     // -v: a line per exchange; -vv: every frame as well
  bool json = false;
};

struct Context {
  GlobalOptions options;
  std::function<void()> action;
};

}  // namespace qx740::cli
