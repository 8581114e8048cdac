// ledger show / ledger export: what a ledger of `apply` holds; ledger
// import: a CSV's rows taken in once, for stations without a copy of it.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <map>
#include <memory>

#include "cli/apply_inputs.h"
#include "cli/apply_summary.h"
#include "cli/commands.h"
#include "cli/context.h"
#include "cli/exit_codes.h"
#include "cli/help.h"
#include "cli/output.h"
#include "provision/checks.h"
#include "provision/ledger.h"
#include "provision/profile.h"

namespace qx740::cli {
namespace {

using provision::LedgerRow;
using provision::RowState;

std::unique_ptr<provision::Ledger> OpenForReading(const std::string& where) {
  std::string why;
  auto ledger = provision::Ledger::Open(where, why);
  if (!ledger) throw CommandFailure(kExitLocalFailure, why);
  return ledger;
}

void Show(const Context& context, const std::string& where) {
  auto ledger = OpenForReading(where);
  std::string why;
  const std::vector<LedgerRow> rows = ledger->Rows(why);
  if (!why.empty()) throw CommandFailure(kExitLocalFailure, why);
  std::map<RowState, size_t> counts;
  // The rows each station holds or used (a free row belongs to none).
  std::map<std::string, size_t> byStation;
  for (const auto& row : rows) {
    ++counts[row.state];
    if (row.attempt > 0 && row.state != RowState::kFree && !row.station.empty())
      ++byStation[row.station];
  }
  if (context.options.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& row : rows) {
      nlohmann::json entry = {{"key", row.key},
                              {"state", RowStateName(row.state)},
                              {"file", row.file},
                              {"line", row.line},
                              {"fields", provision::FieldsJson(row.fields)},
                              {"box", nullptr},
                              {"device", nullptr},
                              {"serial", nullptr},
                              {"station", nullptr}};
      // A free row's last attempt gave it back: it belongs to no box.
      if (row.attempt > 0 && row.state != RowState::kFree) {
        entry["box"] = row.attempt;
        entry["device"] = row.device;
        entry["serial"] = row.serial.empty() ? nlohmann::json() : nlohmann::json(row.serial);
        entry["station"] = row.station.empty() ? nlohmann::json() : nlohmann::json(row.station);
      }
      list.push_back(entry);
    }
    nlohmann::json tally = nlohmann::json::object();
    for (const RowState state :
         {RowState::kFree, RowState::kClaimed, RowState::kSpent, RowState::kFailed}) {
      tally[RowStateName(state)] = counts[state];
    }
    nlohmann::json stations = nlohmann::json::object();
    for (const auto& [station, count] : byStation)
      stations[station] = count;
    PrintJson({{"ledger", where}, {"counts", tally}, {"stations", stations}, {"rows", list}});
    return;
  }
  size_t width = 3;
  size_t stationWidth = 7;
  for (const auto& row : rows) {
    width = std::max(width, PlainText(row.key).size());
    stationWidth = std::max(stationWidth, PlainText(row.station).size());
  }
  std::cout << PadRight("KEY", width + 2) << PadRight("STATE", 9) << PadRight("BOX", 6)
            << PadRight("SERIAL", 12) << PadRight("STATION", stationWidth + 2) << "LINE\n";
  for (const auto& row : rows) {
    const bool held = row.attempt > 0 && row.state != RowState::kFree;
    const std::string box = held ? std::to_string(row.attempt) : "-";
    const std::string serial = !held || row.serial.empty() ? "-" : PlainText(row.serial);
    const std::string station = !held || row.station.empty() ? "-" : PlainText(row.station);
    std::cout << PadRight(PlainText(row.key), width + 2) << PadRight(RowStateName(row.state), 9)
              << PadRight(box, 6) << PadRight(serial, 12) << PadRight(station, stationWidth + 2)
              << PlainText(row.file) << ":" << row.line << '\n';
  }
  std::cout << rows.size() << " rows: " << counts[RowState::kFree] << " free, "
            << counts[RowState::kClaimed] << " claimed, " << counts[RowState::kSpent] << " spent, "
            << counts[RowState::kFailed] << " failed\n";
  for (const auto& [station, count] : byStation)
    std::cout << "  station " << PlainText(station) << ": " << count
              << (count == 1 ? " row\n" : " rows\n");
}

void Export(const std::string& where) {
  auto ledger = OpenForReading(where);
  std::string why;
  const auto lines = ledger->Attempts(why);
  if (!why.empty()) throw CommandFailure(kExitLocalFailure, why);
  for (const auto& line : lines)
    std::cout << provision::ReportLine(line);
  std::cout << std::flush;
}

// Takes a CSV's rows in, checked as apply checks a CSV (keys and per-box
// addresses unique, naming lines); a row already given out keeps what it
// was given.
void Import(const std::string& csv, const std::string& where) {
  std::vector<provision::InputProblem> problems;
  const auto table = provision::LoadValues(csv, problems);
  if (!table || !problems.empty()) FailWithInputProblems(problems, "nothing was imported");
  auto ledger = OpenForReading(where);
  std::string why;
  const std::vector<LedgerRow> existing = ledger->Rows(why);
  if (!why.empty()) throw CommandFailure(kExitLocalFailure, why);
  CheckAddressesAgainstLedger(*table, existing, problems);
  if (!problems.empty()) FailWithInputProblems(problems, "nothing was imported");
  std::map<std::string, RowState> before;
  for (const auto& row : existing)
    before[row.key] = row.state;
  std::vector<provision::RowUse> rows;
  size_t added = 0, kept = 0;
  for (const auto& row : table->rows) {
    rows.push_back(provision::RowUse{row.key, table->path, row.line, row.fields});
    const auto found = before.find(row.key);
    if (found == before.end()) {
      ++added;
    } else if (found->second != RowState::kFree) {
      ++kept;
    }
  }
  if (!ledger->ImportRows(rows, why)) throw CommandFailure(kExitLocalFailure, why);
  std::cout << rows.size() << (rows.size() == 1 ? " row" : " rows") << " of " << PlainText(csv)
            << " in " << PlainText(ledger->Where()) << ": " << added << " new, "
            << rows.size() - added - kept << " free (their values taken), " << kept
            << " given out already (kept as they were)\n";
}

}  // namespace

void AddLedgerCommands(CLI::App& app, Context& context) {
  auto where = std::make_shared<std::string>();
  auto* ledger = app.add_subcommand("ledger", "what a ledger of `apply` holds");
  ledger->require_subcommand(1);
  auto* show = ledger->add_subcommand("show", "every row: its key, state, box and serial");
  SetHelpDetails(*show,
                 "States: free (not given yet), claimed (a box is being started with it),\n"
                 "spent (given to a box), failed (given to a box that then failed; `apply\n"
                 "--retry` offers it again).\n"
                 "STATION is the station whose box holds or used the row (apply --station);\n"
                 "the summary counts those rows per station.\n"
                 "--json prints {\"ledger\", \"counts\", \"stations\": {name: rows},\n"
                 "\"rows\": [{key, state, file, line, fields, box, device, serial, station}]}.\n");
  show->add_option("--ledger", *where, "the ledger: an SQLite file or postgresql://...")
      ->required()
      ->type_name("LEDGER");
  show->callback(
      [&context, where] { context.action = [&context, where] { Show(context, *where); }; });
  auto* exportCommand =
      ledger->add_subcommand("export", "every box attempt as a JSON line, as --report writes it");
  exportCommand->add_option("--ledger", *where, "the ledger: an SQLite file or postgresql://...")
      ->required()
      ->type_name("LEDGER");
  exportCommand->callback([&context, where] { context.action = [where] { Export(*where); }; });
  auto csv = std::make_shared<std::string>();
  auto* importCommand = ledger->add_subcommand(
      "import", "take a CSV's rows into the ledger once, for `apply` without --values");
  SetHelpDetails(*importCommand,
                 "The CSV is checked as `apply --values` checks it: a key, a wired_ip or a\n"
                 "wifi_ip given twice is refused, naming both lines, and nothing is imported.\n"
                 "New keys become free rows; a free row takes the CSV's values; a row given\n"
                 "out already (claimed, spent, failed) keeps what it was given. `apply\n"
                 "--ledger LEDGER` without --values then takes its rows from the ledger, so\n"
                 "that the stations of a line need no copy of the CSV.\n");
  importCommand->add_option("CSV", *csv, "the rows: a CSV, one row per box")->required();
  importCommand->add_option("--ledger", *where, "the ledger: an SQLite file or postgresql://...")
      ->required()
      ->type_name("LEDGER");
  importCommand->callback(
      [&context, where, csv] { context.action = [where, csv] { Import(*csv, *where); }; });
}

}  // namespace qx740::cli
