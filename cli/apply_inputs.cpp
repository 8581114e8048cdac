#include "cli/apply_inputs.h"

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
  for (size_t i = 0; i < problems.size() && i < kProblemsShown; ++i)
    PrintDiagnostic(problems[i].ToString());
  if (problems.size() > kProblemsShown) {
    PrintDiagnostic("... and " + std::to_string(problems.size() - kProblemsShown) +
                    " more problems");
  }
  const std::string count = provision::ProblemsCut(problems)
                                ? "more than " + std::to_string(provision::kMostProblems)
                                : std::to_string(problems.size());
  FailUsage("nothing was sent: the input has " + count +
            (problems.size() == 1 ? " problem" : " problems"));
}

}  // namespace

std::vector<provision::RowUse> ApplyInputs::AllRows() const {
  std::vector<provision::RowUse> all;
  for (const auto& key : keys)
    all.push_back(rows.at(key));
  return all;
}

size_t RowsOffered(provision::Ledger& ledger, const ApplyInputs& inputs, bool retry) {
  std::string why;
  const auto rows = ledger.Rows(why);
  if (!why.empty()) throw CommandFailure(kExitLocalFailure, why);
  size_t offered = 0;
  for (const auto& row : rows) {
    const bool claimable = row.state == provision::RowState::kFree ||
                           (retry && row.state == provision::RowState::kFailed);
    if (claimable && inputs.jobs.contains(row.key)) ++offered;
  }
  return offered;
}

ApplyInputs ReadApplyInputs(const std::string& profilePath, const std::string& secretsPath,
                            const std::string& valuesPath) {
  std::vector<InputProblem> problems;
  auto profile = provision::LoadProfile(profilePath, problems);
  if (!profile) FailWithProblems(problems);
  auto secrets = provision::LoadSecrets(secretsPath, *profile, problems);
  std::optional<provision::ValueTable> table;
  if (!valuesPath.empty()) table = provision::LoadValues(valuesPath, problems);
  if (!problems.empty() || !secrets || (!valuesPath.empty() && !table)) {
    FailWithProblems(problems);
  }
  ApplyInputs inputs;
  inputs.profile = std::move(*profile);
  inputs.secrets = std::move(*secrets);
  if (!table) return inputs;
  // A column the profile cannot take is told once, not once per row.
  if (!provision::CheckValuesAgainst(inputs.profile, *table, problems)) {
    FailWithProblems(problems);
  }
  for (const auto& row : table->rows) {
    auto withRow = provision::WithValues(inputs.profile, *table, row, problems);
    if (!withRow) continue;
    inputs.keys.push_back(row.key);
    inputs.jobs.emplace(row.key, std::move(*withRow));
    inputs.rows.emplace(row.key, provision::RowUse{row.key, table->path, row.line, row.fields});
  }
  if (!problems.empty()) FailWithProblems(problems);
  inputs.table = std::move(table);
  return inputs;
}

}  // namespace qx740::cli
