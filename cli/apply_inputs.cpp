/*
 * Turns a profile, a secrets file and either a CSV or the ledger's own rows into the jobs that
 * boxes are served from. ReadApplyInputs loads the files and builds one job per CSV row;
 * TakeRowsFromLedger rebuilds the same collections from rows the ledger already holds, and needs
 * the profile loaded first. Both fill keys, jobs and rows together under the row's key, with keys
 * holding the order. Problems with the input gather in one list, so a single failed run can report
 * several, and end in a CommandFailure with the usage exit code; a ledger that cannot be read ends
 * in a local failure instead.
 */
#include "cli/apply_inputs.h"

#include <algorithm>
#include <array>

#include "cli/exit_codes.h"
#include "cli/output.h"
#include "provision/checks.h"

namespace qx740::cli {
namespace {

using provision::InputProblem;

// Enough to mend a file by; the rest are counted, so that a CSV of the
// wrong shape does not print a line per cell.
constexpr size_t kProblemsShown = 100;

[[noreturn]] void FailWithProblems(const std::vector<InputProblem>& problems) {
  FailWithInputProblems(problems, "nothing was sent");
}

}  // namespace

// Prints the first problems and throws with the full list. With 130 problems, 100 are printed,
// then "... and 30 more problems", while the exception carries all 130.
void FailWithInputProblems(const std::vector<InputProblem>& problems, const std::string& nothing) {
  for (size_t i = 0; i < problems.size() && i < kProblemsShown; ++i)
    PrintDiagnostic(problems[i].ToString());
  if (problems.size() > kProblemsShown) {
    PrintDiagnostic("... and " + std::to_string(problems.size() - kProblemsShown) +
                    " more problems");
  }
  // A list that was cut no longer tells the true number by its size, so the message gives a lower
  // bound.
  const std::string count = provision::ProblemsCut(problems)
                                ? "more than " + std::to_string(provision::kMostProblems)
                                : std::to_string(problems.size());
  std::vector<FileProblem> listed;
  for (const auto& problem : problems)
    listed.push_back({problem.file, problem.line, problem.message});
  throw CommandFailure(
      kExitUsage,
      nothing + ": the input has " + count + (problems.size() == 1 ? " problem" : " problems"),
      std::move(listed));
}

// at() throws for a key without a row, so keys and rows must be filled together.
std::vector<provision::RowUse> ApplyInputs::AllRows() const {
  std::vector<provision::RowUse> all;
  for (const auto& key : keys)
    all.push_back(rows.at(key));
  return all;
}

// Finds CSV rows that would hand out an address some other ledger row keeps. If row A is kFailed
// and holds wired_ip X, a new CSV row B with wired_ip X is a problem, reported at B's line. The
// maps point into both arguments and live only for this call.
void CheckAddressesAgainstLedger(const provision::ValueTable& table,
                                 const std::vector<provision::LedgerRow>& ledgerRows,
                                 std::vector<InputProblem>& problems) {
  constexpr std::array<const char*, 2> kAddresses = {"wired_ip", "wifi_ip"};
  std::map<std::string, const provision::ValueRow*> inCsv;
  for (const auto& row : table.rows)
    inCsv.emplace(row.key, &row);
  std::map<std::string, provision::RowState> stateOf;
  // (column, address) -> the row that keeps it.
  std::map<std::pair<std::string, std::string>, const provision::LedgerRow*> kept;
  for (const auto& row : ledgerRows) {
    stateOf.emplace(row.key, row.state);
    // A free row in the CSV takes the CSV's values.
    if (row.state == provision::RowState::kFree && inCsv.contains(row.key)) continue;
    for (const auto& [name, value] : row.fields) {
      if (!value.empty() &&
          std::find(kAddresses.begin(), kAddresses.end(), name) != kAddresses.end())
        kept.emplace(std::pair{name, value}, &row);
    }
  }
  for (const auto& row : table.rows) {
    // A row given out keeps what it was given: its cells here change nothing.
    const auto state = stateOf.find(row.key);
    // A key the ledger does not know yet counts as free and is checked.
    if (state != stateOf.end() && state->second != provision::RowState::kFree) continue;
    for (const auto& [name, value] : row.fields) {
      // Only filled address columns went into kept, so empty cells and other columns find nothing
      // here.
      const auto holder = kept.find(std::pair{name, value});
      if (holder == kept.end() || holder->second->key == row.key) continue;
      provision::AddProblem(problems, table.path, row.line,
                            name + " " + PlainText(value) + " is the address of " +
                                PlainText(holder->second->key) + " in the ledger (" +
                                PlainText(holder->second->file) + " line " +
                                std::to_string(holder->second->line) + ")");
    }
  }
}

// Counts the rows a box could still be given. With 3 free and 2 failed rows that all have jobs, it
// returns 3, or 5 with retry. `apply --each` stops starting boxes once this is 0.
size_t RowsOffered(provision::Ledger& ledger, const ApplyInputs& inputs, bool retry) {
  std::string why;
  const auto rows = ledger.Rows(why);
  // An empty list can also mean an empty ledger, so the failure is told by why.
  if (!why.empty()) throw CommandFailure(kExitLocalFailure, why);
  size_t offered = 0;
  for (const auto& row : rows) {
    const bool claimable = row.state == provision::RowState::kFree ||
                           (retry && row.state == provision::RowState::kFailed);
    // A ledger row without a job in these inputs cannot be served by this run and is not counted.
    if (claimable && inputs.jobs.contains(row.key)) ++offered;
  }
  return offered;
}

// Returns false and leaves inputs as they were when the ledger has no rows. With leaveOutMisfits,
// rows that do not fit the profile are dropped and the rest are still taken.
bool TakeRowsFromLedger(provision::Ledger& ledger, ApplyInputs& inputs, bool leaveOutMisfits) {
  std::string why;
  const auto rows = ledger.Rows(why);
  if (!why.empty()) throw CommandFailure(kExitLocalFailure, why);
  if (rows.empty()) return false;
  // One table per CSV the rows came from, so that a problem names its file.
  std::vector<provision::ValueTable> tables;
  for (const auto& row : rows) {
    auto table = std::find_if(tables.begin(), tables.end(),
                              [&](const provision::ValueTable& t) { return t.path == row.file; });
    if (table == tables.end()) {
      tables.emplace_back().path = row.file;
      table = std::prev(tables.end());
    }
    // The header becomes the union of the columns its rows carry, in the order first seen.
    for (const auto& field : row.fields) {
      if (std::find(table->header.begin(), table->header.end(), field.first) == table->header.end())
        table->header.push_back(field.first);
    }
    table->rows.push_back(provision::ValueRow{row.line, row.fields, row.key});
  }
  std::vector<InputProblem> problems;
  // Built aside, so that a throw below leaves inputs unchanged.
  ApplyInputs taken;
  bool keyedBySn = true;
  for (const provision::ValueTable& table : tables) {
    // Evaluated before a misfit table is skipped, so one table without device_sn is enough to make
    // the joint header "key".
    keyedBySn = keyedBySn && std::find(table.header.begin(), table.header.end(), "device_sn") !=
                                 table.header.end();
    if (!provision::CheckValuesAgainst(inputs.profile, table, problems)) continue;
    for (const auto& row : table.rows) {
      auto withRow = provision::WithValues(inputs.profile, table, row, problems);
      if (!withRow) continue;
      taken.keys.push_back(row.key);
      taken.jobs.emplace(row.key, std::move(*withRow));
      taken.rows.emplace(row.key, provision::RowUse{row.key, table.path, row.line, row.fields});
    }
  }
  if (!problems.empty() && !leaveOutMisfits) FailWithProblems(problems);
  inputs.keys = std::move(taken.keys);
  inputs.jobs = std::move(taken.jobs);
  inputs.rows = std::move(taken.rows);
  // The run's table stands for them all: a box's SN names its row only
  // when every row's key is its deviceSn.
  provision::ValueTable all;
  all.path = ledger.Where();
  all.header = {keyedBySn ? "device_sn" : "key"};
  // This table carries no rows, only a path and a header; its presence tells `apply --each` to
  // watch for the rows running out.
  inputs.table = std::move(all);
  inputs.fromLedger = true;
  return true;
}

ApplyInputs ReadApplyInputs(const std::string& profilePath, const std::string& secretsPath,
                            const std::string& valuesPath) {
  std::vector<InputProblem> problems;
  auto profile = provision::LoadProfile(profilePath, problems);
  if (!profile) FailWithProblems(problems);
  // Secrets and CSV are both read before giving up, so problems in either are reported together.
  auto secrets = provision::LoadSecrets(secretsPath, *profile, problems);
  std::optional<provision::ValueTable> table;
  if (!valuesPath.empty()) table = provision::LoadValues(valuesPath, problems);
  if (!problems.empty() || !secrets || (!valuesPath.empty() && !table)) {
    FailWithProblems(problems);
  }
  ApplyInputs inputs;
  inputs.profile = std::move(*profile);
  inputs.secrets = std::move(*secrets);
  // Without a CSV there are no keys or jobs, and table stays unset.
  if (!table) return inputs;
  // A column the profile cannot take is told once, not once per row.
  if (!provision::CheckValuesAgainst(inputs.profile, *table, problems)) {
    FailWithProblems(problems);
  }
  for (const auto& row : table->rows) {
    auto withRow = provision::WithValues(inputs.profile, *table, row, problems);
    // Goes on to the next row to collect its problems too; the check after the loop keeps a
    // partial set of jobs from being returned.
    if (!withRow) continue;
    inputs.keys.push_back(row.key);
    inputs.jobs.emplace(row.key, std::move(*withRow));
    inputs.rows.emplace(row.key, provision::RowUse{row.key, table->path, row.line, row.fields});
  }
  if (!problems.empty()) FailWithProblems(problems);
  // Moved last, because the loop above still reads the table's path and rows.
  inputs.table = std::move(table);
  return inputs;
}

}  // namespace qx740::cli
