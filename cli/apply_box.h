#pragma once
// One box served from start to end: its lock, who it is, the row claimed
// for it, its steps, the record in the ledger and the report. Used by a
// single `apply` and by each worker process of `apply --each`.

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "cli/apply_inputs.h"
#include "cli/context.h"
#include "provision/box_record.h"
#include "provision/ledger.h"

namespace qx740::cli {

enum class BoxOutcome {
  kDone,         // every step succeeded
  kFailed,       // a step failed (the record says which, and the row's fate)
  kInterrupted,  // a signal came between two steps
  kAlreadyDone,  // the box holds an SN this ledger gave out, or was done in this run
  kNoRow,        // every row is spent: nothing was sent
  kBusy,         // another process serves the box
  kGone,         // the box could not be reached before anything was sent
  kLedgerDown,   // the ledger failed before anything of a row was sent
};
const char* BoxOutcomeName(BoxOutcome outcome);
bool BoxOutcomeFromName(const std::string& name, BoxOutcome& outcome);

struct BoxResult {
  BoxOutcome outcome = BoxOutcome::kGone;
  provision::BoxRecord record;  // kDone, kFailed, kInterrupted
  std::string message;          // what to tell the operator otherwise
  bool restarted = false;       // the last step restarted the box
};

// What the run knows beyond the ledger.
struct RunFacts {
  std::string run;                      // names the run in the ledger
  std::string station;                  // the station, recorded with each attempt
  std::set<std::string> doneSerials;    // boxes done in this run
  std::set<std::string> failedSerials;  // boxes that failed in this run
  bool retry = false;                   // failed rows may be given again
  std::string reportPath;               // append each record here, when set
};

struct BoxEvents {
  std::function<void(const std::string& key)> row;    // a row was claimed
  std::function<void(const std::string& step)> step;  // a step starts
  std::function<void(const std::string& file, int64_t sent, int64_t total)> progress;
};

BoxResult ServeBox(const GlobalOptions& options, const std::string& path, const ApplyInputs& inputs,
                   provision::Ledger* ledger, const RunFacts& facts, const BoxEvents& events);

// Appends one line to the report (created 0600, never through a link).
bool AppendReport(const std::string& path, const std::string& line, std::string& why);

}  // namespace qx740::cli
