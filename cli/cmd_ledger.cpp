// ledger show / ledger export: what a ledger of `apply` holds.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <map>
#include <memory>

#include "cli/apply_summary.h"
#include "cli/commands.h"
#include "cli/context.h"
#include "cli/exit_codes.h"
#include "cli/help.h"
#include "cli/output.h"
#include "provision/ledger.h"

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
  for (const auto& row : rows)
    ++counts[row.state];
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
                              {"serial", nullptr}};
      // A free row's last attempt gave it back: it belongs to no box.
      if (row.attempt > 0 && row.state != RowState::kFree) {
        entry["box"] = row.attempt;
        entry["device"] = row.device;
        entry["serial"] = row.serial.empty() ? nlohmann::json() : nlohmann::json(row.serial);
      }
      list.push_back(entry);
    }
    nlohmann::json tally = nlohmann::json::object();
    for (const RowState state :
         {RowState::kFree, RowState::kClaimed, RowState::kSpent, RowState::kFailed}) {
      tally[RowStateName(state)] = counts[state];
    }
    PrintJson({{"ledger", where}, {"counts", tally}, {"rows", list}});
    return;
  }
  size_t width = 3;
  for (const auto& row : rows)
    width = std::max(width, PlainText(row.key).size());
  std::cout << PadRight("KEY", width + 2) << PadRight("STATE", 9) << PadRight("BOX", 6)
            << PadRight("SERIAL", 12) << "LINE\n";
  for (const auto& row : rows) {
    const bool held = row.attempt > 0 && row.state != RowState::kFree;
    const std::string box = held ? std::to_string(row.attempt) : "-";
    const std::string serial = !held || row.serial.empty() ? "-" : PlainText(row.serial);
    std::cout << PadRight(PlainText(row.key), width + 2) << PadRight(RowStateName(row.state), 9)
              << PadRight(box, 6) << PadRight(serial, 12) << PlainText(row.file) << ":" << row.line
              << '\n';
  }
  std::cout << rows.size() << " rows: " << counts[RowState::kFree] << " free, "
            << counts[RowState::kClaimed] << " claimed, " << counts[RowState::kSpent] << " spent, "
            << counts[RowState::kFailed] << " failed\n";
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
                 "--json prints {\"ledger\", \"counts\", \"rows\": [{key, state, file, line,\n"
                 "fields, box, device, serial}]}.\n");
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
}

}  // namespace qx740::cli
