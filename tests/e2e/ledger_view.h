#pragma once
// What a ledger of `qx740ctl apply` holds, as `qx740ctl ledger show --json`
// prints it (the real program, so the test reads what an operator reads).

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/cli_run.h"

namespace qx740::e2e {

struct LedgerView {
  bool ok = false;                             // the command ran and printed a ledger
  std::string error;                           // what it said otherwise
  std::map<std::string, nlohmann::json> rows;  // key -> its entry (state, fields, serial, ...)
  nlohmann::json counts;                       // free, claimed, spent, failed

  std::string StateOf(const std::string& key) const {
    const auto found = rows.find(key);
    return found == rows.end() ? "(none)" : found->second.value("state", "(no state)");
  }
  int Count(const std::string& state) const {
    return counts.is_object() && counts.contains(state) ? counts[state].get<int>() : -1;
  }
};

// runtimeDir: any private directory (no box is contacted).
inline LedgerView ShowLedger(const std::string& runtimeDir, const std::string& ledger) {
  LedgerView view;
  const CliResult run = RunCli(runtimeDir, {"--json", "ledger", "show", "--ledger", ledger});
  const auto json = nlohmann::json::parse(run.out, nullptr, false);
  if (run.exitCode != 0 || !json.is_object() || !json.contains("rows")) {
    view.error = "exit " + std::to_string(run.exitCode) + ": " + run.out + run.err;
    return view;
  }
  for (const auto& row : json["rows"])
    view.rows[row.value("key", "")] = row;
  view.counts = json.value("counts", nlohmann::json());
  view.ok = true;
  return view;
}

// The box attempts of a `ledger export` (one JSON object a line; an
// attempt is a line with the row's values); none when a line is not JSON.
inline std::optional<std::vector<nlohmann::json>> ExportedAttempts(const std::string& exported) {
  std::vector<nlohmann::json> attempts;
  std::istringstream lines(exported);
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (!record.is_object()) return std::nullopt;
    if (record["values"].is_object()) attempts.push_back(std::move(record));
  }
  return attempts;
}

}  // namespace qx740::e2e
