#pragma once
// One box's trip through a profile, one step at a time, in a fixed order:
// the firmware files, the wired settings, the WiFi network, the WiFi
// address, the remote-printing parameters, the version after, the restart.
// The first step that fails ends the box. (The version before is read with
// the box's identity, before a row is claimed.)
//
// A front end drives it: Next() runs one step, so a window can run it from
// its event loop and a command line in a loop. The front end words the
// results (Describe) and uploads a file its own way (Upload); the rule
// that a row is spent before any of its values is sent lives here.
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

#include "provision/box_record.h"
#include "provision/profile.h"
#include "support/fixed_texts.h"

namespace qx740::provision {

// One field of the record a step sends: its name in the record, and its
// value as text or as a number. A secret field carries no value at all.
struct PlannedField {
  std::string field;
  std::string text;
  std::optional<int64_t> number;
  bool secret = false;
};

// One entry of what a box would receive, for a dry run: the step, what it
// sends in words (secrets as "**", an empty one as "(empty)": that is no
// secret, and worth seeing before a box gets it), and the record with its
// fields (none for a request without a payload; an empty secret is a text).
struct PlannedStep {
  std::string step;
  std::string detail;
  std::string record;
  std::vector<PlannedField> fields;
};
std::vector<PlannedStep> PlanSteps(const Profile& profile, const Secrets& secrets);

// The window's failure texts (support/fixed_texts.h), each ending just
// before the box's code. The remote-printing parameters are worded as the
// window words both of its buttons' failures.
inline const std::string kVersionFailure = FailureBeforeCode(Msg::kDeviceInfoFailed);
inline const std::string kWiredFailure = FailureBeforeCode(Msg::kNetworkFailed);
inline const std::string kWifiFailure = FailureBeforeCode(Msg::kWifiFailed);
inline const std::string kRemoteFailure = FailureBeforeCode(Msg::kQueryFailed);
inline const std::string kRestartFailure = FailureBeforeCode(Msg::kRestartFailed);

struct StepHooks {
  // A command routine's result as a step's record: ok, or why not, in the
  // front end's words (messageBeforeResult is one of the texts above).
  std::function<StepRecord(const std::string& step, const std::string& messageBeforeResult,
                           int32_t result)>
      describe;
  // Uploads one file; its record (step "firmware").
  std::function<StepRecord(const FirmwareFile& file)> upload;
  // Called once, before the first step that carries any of the row's
  // values (and only when there is a row): true once the row is recorded
  // as spent. False stops the box with nothing of the row sent.
  std::function<bool()> spendRow;
};

class BoxSteps {
 public:
  // profile: with the row's values put in. The record gets the steps.
  BoxSteps(const Profile& profile, const Secrets& secrets, BoxRecord& record, StepHooks hooks);

  bool Done() const;
  // The step that Next() runs ("firmware", "wired", ...).
  std::string NextName() const;
  // Runs the next step; false once done (every step ran, or one failed, or
  // the row could not be spent).
  bool Next();
  // Whether the last Next() stopped because the row could not be spent.
  bool SpendFailed() const { return spendFailed_; }

 private:
  enum class Kind { kFirmware, kWired, kWifiJoin, kWifiAddress, kRemote, kVersion, kRestart };
  struct Planned {
    Kind kind;
    size_t file = 0;  // firmware: which file
  };
  static bool CarriesValues(Kind kind);
  StepRecord Run(const Planned& step);

  const Profile& profile_;
  const Secrets& secrets_;
  BoxRecord& record_;
  StepHooks hooks_;
  std::vector<Planned> plan_;
  size_t next_ = 0;
  bool spendFailed_ = false;
};

}  // namespace qx740::provision
