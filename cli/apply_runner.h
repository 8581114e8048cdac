#pragma once
// One box's trip through a profile, in a fixed order: the version before,
// the firmware files, the wired settings, the WiFi network, the WiFi
// address, the remote-printing parameters, the version after, the restart.
// The first step that fails ends the box; what was done is recorded.
//
// The version after is read once the settings are in and before the
// restart, so that it is the box's own answer in the same session; a
// firmware that only takes effect at the restart shows its version at the
// next query.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/apply_profile.h"
#include "cli/apply_report.h"
#include "cli/upload_runner.h"

namespace qx740::cli {

// One entry of what a box would receive, for --dry-run: the step and what
// it sends, secrets as "**".
struct PlannedStep {
  std::string step;
  std::string detail;
};
std::vector<PlannedStep> PlanSteps(const Profile& profile,
                                   const std::vector<FirmwareFile>& firmware);

struct BoxJob {
  const Profile& profile;  // with the row's values put in
  const Secrets& secrets;
  const std::vector<FirmwareFile>& firmware;
  std::optional<RowUse> row;
};

// Runs the steps on the box of the live BoxSession (the command routines'
// link). Returns the record; Ctrl+C between two steps (or two chunks) marks
// it interrupted. progress: the firmware file's name and bytes sent so far.
BoxRecord ApplyToBox(const std::string& devicePath, const BoxJob& job,
                     const std::function<void(const std::string&, int64_t, int64_t)>& progress);

}  // namespace qx740::cli
