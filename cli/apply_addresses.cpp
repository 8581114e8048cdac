#include "cli/apply_addresses.h"

#include <set>
#include <string>

#include "cli/exit_codes.h"
#include "cli/output.h"
#include "provision/checks.h"

namespace qx740::cli {
namespace {

void RefuseSharedAddresses(const ApplyInputs& inputs) {
  std::set<std::string> columns;
  for (const auto& [key, row] : inputs.rows) {
    for (const auto& field : row.fields)
      columns.insert(field.first);
  }
  const auto problems = provision::SharedFixedAddresses(inputs.profile, columns);
  if (problems.empty()) return;
  for (size_t i = 0; i + 1 < problems.size(); ++i)
    PrintDiagnostic(problems[i]);
  FailUsage(problems.back());
}

// Each note once, with the first place that gives it: a profile's address
// is not told again for every row.
void WarnOfAddressReadings(const ApplyOptions& options, const ApplyInputs& inputs) {
  std::set<std::string> told;
  const auto warn = [&](const provision::Profile& profile, const std::string& place) {
    for (const std::string& note : provision::AddressReadingNotes(profile)) {
      if (told.insert(note).second) PrintDiagnostic("warning: " + place + ": " + note);
    }
  };
  if (inputs.keys.empty()) {
    warn(inputs.profile, options.profile);
    return;
  }
  for (const std::string& key : inputs.keys) {
    const provision::RowUse& row = inputs.rows.at(key);
    warn(inputs.jobs.at(key), PlainText(row.file) + ":" + std::to_string(row.line));
  }
}

}  // namespace

void CheckRunAddresses(const ApplyOptions& options, const ApplyInputs& inputs) {
  if (options.each && !options.sameAddress) RefuseSharedAddresses(inputs);
  WarnOfAddressReadings(options, inputs);
}

}  // namespace qx740::cli
