#pragma once
// The options of `qx740ctl apply`.

#include <string>
#include <vector>

namespace qx740::cli {

struct ApplyOptions {
  std::string profile, values, secrets, ledger, report;
  std::string station;  // recorded with each attempt (default: the host name)
  bool each = false;
  bool dryRun = false;
  bool retry = false;
  bool sameAddress = false;  // --each may give every box the profile's fixed address
  int jobs = 0;              // 0: as many as are attached
  // A worker of --each: its box and what its run knows.
  std::string workerBox, run;
  std::vector<std::string> doneSerials, failedSerials;
};

}  // namespace qx740::cli
