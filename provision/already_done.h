#pragma once
// A box that was set up already is not set up again: one done (or failed)
// earlier in this run, known by its serial number after a restart or a
// replug, or one that holds a Device SN this ledger gave out. A failed box
// that comes back under --retry gets its own row again.

#include <optional>
#include <set>
#include <string>

#include "provision/box_record.h"
#include "provision/ledger.h"

namespace qx740::provision {

struct RunMemory {
  std::set<std::string> doneSerials;    // boxes done in this run
  std::set<std::string> failedSerials;  // boxes that failed in this run
  bool retry = false;                   // failed rows may be given again
};

struct DoneCheck {
  enum class Verdict {
    kServe,          // a new box
    kRetryOwnRow,    // a failed box is back: serve it with row `key`
    kDone,           // set up already: do not touch it
    kFailedEarlier,  // failed earlier in this run: set it aside
    kLedgerFailed,   // the ledger could not be asked (why)
  };
  Verdict verdict = Verdict::kServe;
  std::string name;  // how the box is named to the operator: its SN, else its serial
  std::string key;   // kRetryOwnRow
  std::string why;   // kLedgerFailed
};

// keyIsSn: the rows' keys are Device SNs; hasRow: this run's CSV has the key.
DoneCheck CheckAlreadyDone(const BoxIdentity& box, bool keyIsSn, bool hasRow, Ledger* ledger,
                           const RunMemory& memory);

}  // namespace qx740::provision
