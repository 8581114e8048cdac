#pragma once
// Everything `apply` reads before any box is touched: the profile, the
// secrets, the CSV with each row put into the profile and checked. A
// problem in any of them ends the command with nothing sent.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "provision/box_record.h"
#include "provision/ledger.h"
#include "provision/profile.h"

namespace qx740::cli {

struct ApplyInputs {
  provision::Profile profile;
  provision::Secrets secrets;
  std::optional<provision::ValueTable> table;
  std::vector<std::string> keys;                   // the rows' keys, in CSV order
  std::map<std::string, provision::Profile> jobs;  // key -> the profile with that row put in
  std::map<std::string, provision::RowUse> rows;   // key -> the row
  bool fromLedger = false;                         // the rows are the ledger's own (no --values)

  // The rows' key is the Device SN (the CSV has deviceSn): a box that
  // holds a key the ledger gave out is done.
  bool KeyIsDeviceSn() const { return table && table->KeyName() == "device_sn"; }
  std::vector<provision::RowUse> AllRows() const;
};

// How many of the CSV's rows the ledger still offers: free ones, and
// failed ones with retry. Throws when the ledger cannot be read.
size_t RowsOffered(provision::Ledger& ledger, const ApplyInputs& inputs, bool retry);

// Without a CSV of the run's own: the rows the ledger holds (imported
// with `ledger import`), each put into the profile and checked as a CSV's
// row is; a problem names the CSV and line the row came from. False, and
// inputs as they were, when the ledger holds no rows. Fails with every
// problem listed (exit 2), or when the ledger cannot be read (exit 1).
// leaveOutMisfits (a worker of --each, whose run checked the rows already):
// a row that does not fit, imported since, is left out, never offered.
bool TakeRowsFromLedger(provision::Ledger& ledger, ApplyInputs& inputs,
                        bool leaveOutMisfits = false);

// A CSV's per-box addresses (wired_ip, wifi_ip) against the rows already
// in the ledger: an address that a row of another key keeps (one given out,
// or one this CSV does not change) is a problem on the CSV's line, naming
// that row, so that no address goes to two boxes across imports.
void CheckAddressesAgainstLedger(const provision::ValueTable& table,
                                 const std::vector<provision::LedgerRow>& ledgerRows,
                                 std::vector<provision::InputProblem>& problems);

// Prints the problems (the first hundred, the rest counted) and fails with
// exit 2: "<nothing>: the input has N problems", every problem kept in the
// failure for the --json error object.
[[noreturn]] void FailWithInputProblems(const std::vector<provision::InputProblem>& problems,
                                        const std::string& nothing);

// Reads and checks them; fails with every problem listed (exit 2).
ApplyInputs ReadApplyInputs(const std::string& profilePath, const std::string& secretsPath,
                            const std::string& valuesPath);

}  // namespace qx740::cli
