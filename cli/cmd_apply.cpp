// apply PROFILE: one profile (firmware, settings, restart) to one box, or
// with --each to box after box as the operator plugs them in (several at
// once on a hub), each with a row of a CSV that the ledger hands out once.

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/apply_addresses.h"
#include "cli/apply_each.h"
#include "cli/apply_inputs.h"
#include "cli/apply_options.h"
#include "cli/apply_summary.h"
#include "cli/apply_workers.h"
#include "cli/box_session.h"
#include "cli/commands.h"
#include "cli/context.h"
#include "cli/exit_codes.h"
#include "cli/help.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "cli/upload_progress.h"
#include "provision/box_steps.h"
#include "support/shown_bytes.h"

namespace qx740::cli {
namespace {

using provision::RowState;

constexpr size_t kLongestStationName = 64;

std::unique_ptr<provision::Ledger> OpenLedger(const std::string& where) {
  std::string why;
  auto ledger = provision::Ledger::Open(where, why);
  if (!ledger) throw CommandFailure(kExitLocalFailure, why);
  return ledger;
}

// The ledger takes the CSV's rows and frees what dead runs held.
void PrepareLedger(provision::Ledger& ledger, const ApplyInputs& inputs) {
  std::string why;
  if (inputs.table && !inputs.fromLedger) {
    const auto rows = ledger.Rows(why);
    if (!why.empty()) throw CommandFailure(kExitLocalFailure, why + ": nothing was sent");
    std::vector<provision::InputProblem> problems;
    CheckAddressesAgainstLedger(*inputs.table, rows, problems);
    if (!problems.empty()) FailWithInputProblems(problems, "nothing was sent");
  }
  if (ledger.ReleaseDeadClaims(why) < 0 ||
      (inputs.table && !inputs.fromLedger && !ledger.ImportRows(inputs.AllRows(), why))) {
    throw CommandFailure(kExitLocalFailure, why + ": nothing was sent");
  }
}

// A step's record as objects of record, field and value; a secret's value
// is null and marked, never shown.
nlohmann::json SentFields(const provision::PlannedStep& step) {
  nlohmann::json fields = nlohmann::json::array();
  for (const auto& field : step.fields) {
    nlohmann::json entry = {{"record", step.record}, {"field", field.field}};
    if (field.secret) {
      entry["value"] = nullptr;
      entry["masked"] = true;
    } else if (field.number) {
      entry["value"] = *field.number;
    } else {
      entry["value"] = field.text;
    }
    fields.push_back(entry);
  }
  return fields;
}

void PrintPlan(const Context& context, const ApplyOptions& options, const ApplyInputs& inputs) {
  // A dry run writes nothing: a ledger file that does not exist yet is
  // empty. A database's ledger is read (its tables are made on first use).
  std::map<std::string, RowState> states;
  if (!options.ledger.empty() &&
      (provision::IsDatabaseUri(options.ledger) || std::filesystem::exists(options.ledger))) {
    std::string why;
    for (const auto& row : OpenLedger(options.ledger)->Rows(why))
      states[row.key] = row.state;
  }
  const auto stateOf = [&](const std::string& key) {
    const auto found = states.find(key);
    return found == states.end() ? RowState::kFree : found->second;
  };
  const bool json = context.options.json;
  nlohmann::json list = nlohmann::json::array();
  if (!json) std::cout << "dry run: no box is contacted, nothing is sent\n";
  const auto show = [&](int box, const provision::Profile& profile, const provision::RowUse* row) {
    const auto plan = provision::PlanSteps(profile, inputs.secrets);
    if (json) {
      nlohmann::json steps = nlohmann::json::array();
      for (const auto& step : plan)
        steps.push_back({{"step", step.step}, {"sends", SentFields(step)}});
      nlohmann::json entry = {{"box", box}, {"steps", steps}, {"values", nullptr}};
      if (row) entry["values"] = {{"key", row->key}, {"file", row->file}, {"line", row->line}};
      list.push_back(entry);
      return;
    }
    std::cout << "box " << box;
    if (row) {
      std::cout << " (" << PlainText(row->key) << ", values from " << PlainText(row->file)
                << " line " << row->line << ")";
    }
    std::cout << ":\n";
    for (const auto& step : plan)
      std::cout << "  " << PadRight(step.step, 14) << PlainText(step.detail) << '\n';
  };
  if (!inputs.table) {
    show(1, inputs.profile, nullptr);
    if (options.each && !json) std::cout << "(the same for every further box, until Ctrl+C)\n";
  }
  int box = 0;
  nlohmann::json given = nlohmann::json::array();
  for (const auto& key : inputs.keys) {
    const RowState state = stateOf(key);
    const bool offered = state == RowState::kFree || (options.retry && state == RowState::kFailed);
    const provision::RowUse& row = inputs.rows.at(key);
    if (!offered) {
      if (json) {
        given.push_back({{"key", key}, {"line", row.line}, {"state", RowStateName(state)}});
      } else {
        std::cout << PlainText(key) << " (" << PlainText(row.file) << " line " << row.line
                  << "): " << RowStateName(state) << ", not given again\n";
      }
      continue;
    }
    if (options.each || box == 0) show(++box, inputs.jobs.at(key), &row);
  }
  if (json) PrintJson({{"dry_run", true}, {"boxes", list}, {"not_offered", given}});
}

void PrintSingleOutcome(const BoxResult& result) {
  switch (result.outcome) {
    case BoxOutcome::kAlreadyDone:
      PrintDiagnostic(result.message);
      return;
    case BoxOutcome::kNoRow:
      FailUsage(result.message);
    case BoxOutcome::kBusy:
    case BoxOutcome::kLedgerDown:
      throw CommandFailure(kExitLocalFailure, result.message);
    case BoxOutcome::kGone:
      throw CommandFailure(kExitNoBox, result.message);
    case BoxOutcome::kDone:
    case BoxOutcome::kFailed:
    case BoxOutcome::kInterrupted:
      break;
  }
}

// One box: the one --device names, or the only one on the link.
void RunSingle(const Context& context, const ApplyOptions& options, const ApplyInputs& inputs,
               provision::Ledger* ledger) {
  const std::string path = BoxSession(context.options, BoxUse::kChange).Path();
  RunFacts facts;
  facts.run = ledger ? ledger->Holder() : std::string();
  facts.station = options.station;
  facts.retry = options.retry;
  facts.reportPath = options.report;
  const bool showProgress = !context.options.json && StdoutIsTerminal();
  std::unique_ptr<ProgressLine> line;
  std::string current;
  BoxEvents events;
  events.progress = [&](const std::string& name, int64_t sent, int64_t total) {
    if (!showProgress) return;
    if (!line || name != current) {
      if (line) line->Clear();
      line = std::make_unique<ProgressLine>(true, PlainText(name), total);
      current = name;
    }
    line->Update(sent);
  };
  const BoxResult result = ServeBox(context.options, path, inputs, ledger, facts, events);
  if (line) line->Clear();
  PrintSingleOutcome(result);
  if (context.options.json) {
    nlohmann::json boxes = nlohmann::json::array();
    if (result.record.number > 0 || !result.record.steps.empty())
      boxes.push_back(provision::ToJson(result.record));
    PrintJson(
        {{"boxes", boxes},
         {"report", options.report.empty() ? nlohmann::json() : nlohmann::json(options.report)}});
  } else if (result.outcome != BoxOutcome::kAlreadyDone) {
    std::cout << SummaryLine(result.record) << '\n' << std::flush;
  }
  if (result.outcome == BoxOutcome::kInterrupted) {
    throw CommandFailure(kExitInterrupted, "interrupted");
  }
  if (result.outcome == BoxOutcome::kFailed) {
    const provision::StepRecord* step = result.record.Failure();
    throw CommandFailure(
        step != nullptr && step->result == provision::kStepRefused ? kExitRefused : kExitExchange,
        "");
  }
}

// A worker of --each: serves the one box and reports to the run.
void RunWorker(const Context& context, const ApplyOptions& options, const ApplyInputs& inputs,
               provision::Ledger* ledger) {
  RunFacts facts;
  facts.run = options.run;
  facts.station = options.station;
  facts.retry = options.retry;
  facts.reportPath = options.report;
  facts.doneSerials.insert(options.doneSerials.begin(), options.doneSerials.end());
  facts.failedSerials.insert(options.failedSerials.begin(), options.failedSerials.end());
  const BoxResult result =
      ServeBox(context.options, options.workerBox, inputs, ledger, facts, WorkerEvents());
  PrintWorkerEnd(result);
}

// The station's name as the ledger records it: printable, short.
std::string StationName(const std::string& given) {
  if (given.empty()) return provision::HostName();
  if (given.size() > kLongestStationName) {
    FailUsage("--station takes a name of at most " + std::to_string(kLongestStationName) +
              " bytes");
  }
  for (const char c : given) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) FailUsage("--station takes a name without control characters");
  }
  if (!IsWellFormedUtf8(given)) FailUsage("--station takes a name in UTF-8");
  return given;
}

// Without --values, a ledger's own rows (imported with `ledger import`).
// A worker leaves out a row that does not fit, imported after its run
// checked the rows: it is never offered by this run.
void TakeLedgerRows(provision::Ledger& ledger, const ApplyOptions& options, ApplyInputs& inputs) {
  if (options.values.empty()) TakeRowsFromLedger(ledger, inputs, !options.workerBox.empty());
}

void RunApply(const Context& context, const ApplyOptions& given) {
  ApplyOptions options = given;
  options.station = StationName(given.station);
  if (options.each && !context.options.device.empty()) {
    FailUsage("--each takes box after box as they appear; it cannot be combined with --device");
  }
  if (!options.values.empty() && options.ledger.empty()) {
    FailUsage(
        "a CSV needs a ledger, so that no row is given twice: add --ledger FILE (or "
        "postgresql://...)");
  }
  if (options.jobs < 0) FailUsage("--jobs must be 1 or more");
  ApplyInputs inputs = ReadApplyInputs(options.profile, options.secrets, options.values);
  if (options.dryRun) {
    // A dry run writes nothing: a ledger file that does not exist yet holds no rows.
    if (options.values.empty() && !options.ledger.empty() &&
        (provision::IsDatabaseUri(options.ledger) || std::filesystem::exists(options.ledger))) {
      TakeLedgerRows(*OpenLedger(options.ledger), options, inputs);
    }
    CheckRunAddresses(options, inputs);
    PrintPlan(context, options, inputs);
    return;
  }
  std::unique_ptr<provision::Ledger> ledger;
  if (!options.workerBox.empty()) {
    FinishTheExchangeOnRepeat();
    // A worker that cannot reach the ledger has not touched its box yet.
    std::string why;
    if (!options.ledger.empty() && !(ledger = provision::Ledger::Open(options.ledger, why))) {
      BoxResult result;
      result.outcome = BoxOutcome::kLedgerDown;
      result.message = why + ": nothing was sent to this box";
      PrintWorkerEnd(result);
      return;
    }
    if (ledger) {
      try {
        TakeLedgerRows(*ledger, options, inputs);
      } catch (const CommandFailure& failure) {
        if (!ledger->Lost()) throw;
        BoxResult result;
        result.outcome = BoxOutcome::kLedgerDown;
        result.message = std::string(failure.what()) + ": nothing was sent to this box";
        PrintWorkerEnd(result);
        return;
      }
    }
    RunWorker(context, options, inputs, ledger.get());
    return;
  }
  if (!options.ledger.empty()) ledger = OpenLedger(options.ledger);
  if (ledger) TakeLedgerRows(*ledger, options, inputs);
  CheckRunAddresses(options, inputs);
  if (ledger) PrepareLedger(*ledger, inputs);
  // No box is contacted when there is nothing left to give.
  if (inputs.table && RowsOffered(*ledger, inputs, options.retry) == 0) {
    FailUsage("every row of " + (inputs.fromLedger ? PlainText(ledger->Where()) : options.values) +
              " is spent (recorded in " + options.ledger + ")");
  }
  if (!options.report.empty()) {
    std::string why;
    if (!AppendReport(options.report, "", why)) {
      throw CommandFailure(kExitLocalFailure,
                           "cannot open the report " + options.report + ": " + why);
    }
  }
  if (options.each) {
    RunEach(context, options, inputs, ledger);
    return;
  }
  RunSingle(context, options, inputs, ledger.get());
}

std::string ApplyHelp() {
  return "Steps, in this order (a step the profile leaves out is skipped):\n"
         "  version (read), firmware (each file), wired, wifi_join, wifi_address,\n"
         "  remote, version (read again, before the restart), restart.\n"
         "The first step that fails ends that box; with --each the run goes on with\n"
         "the next box. Everything (profile, secrets, CSV, firmware files) is read and\n"
         "checked before any box is touched; a problem names file and line.\n"
         "Secrets come from --secrets FILE (your own, mode 0600 or stricter) or from\n"
         "QX740_WIFI_PASSWORD and QX740_APP_KEY; the formats are in qx740-profile(5).\n"
         "\n"
         "--each: serves every box that appears on the link, several side by side\n"
         "(--jobs, default: every box attached), rings the bell and asks for each to be\n"
         "unplugged when it is done. A box that restarts is known when it is back and is\n"
         "not set up again; so is a box that already holds a Device SN the ledger gave\n"
         "out. Once every row is spent the run ends. Ctrl+C (or the terminal closing)\n"
         "stops each box after the exchange under way (exit 130).\n"
         "\n"
         "CSV rows and the ledger: --values needs --ledger LEDGER, the record of which\n"
         "row went to which box: an SQLite file (created with mode 0600), or for several\n"
         "stations one PostgreSQL database, postgresql://[user@]host[:port]/dbname\n"
         "[?param=value&...] (libpq's parameters; the password from PGPASSWORD or\n"
         "~/.pgpass, never in the URI). Its tables are made on first use. A station that\n"
         "loses the database stops the box it serves before sending any of its row\n"
         "(\"the ledger at ... is unreachable: nothing was sent to this box\"), starts no\n"
         "further box and tries again, showing the wait; boxes it stopped are served\n"
         "again once it is back, if still attached. A row's key is its device_sn, else\n"
         "its first column; a CSV that repeats a key, a wired_ip or a wifi_ip is refused.\n"
         "A row is claimed for a box before anything is sent and recorded as spent\n"
         "before the first step that carries its values (wired, wifi_join,\n"
         "wifi_address, remote); a spent row is never given again, whatever the CSV's\n"
         "other cells say later. A box that failed before its row's values were sent\n"
         "gives the row back; one that failed after leaves it failed. --retry offers\n"
         "failed rows again (after asking once). `qx740ctl ledger show` lists the rows.\n"
         "Without --values, a ledger that holds rows (`qx740ctl ledger import CSV\n"
         "--ledger LEDGER`) gives its own: each row is put into the profile and checked\n"
         "as a CSV's row would be, so that stations need no copy of the CSV. Each box\n"
         "attempt records its station (--station NAME, default: the host name).\n"
         "\n"
         "--dry-run contacts no box: it prints what each box would be sent (with\n"
         "--each one entry per row still to give), secrets as **. With --json:\n"
         "{\"dry_run\": true, \"boxes\": [{box, values, steps}], \"not_offered\"}, each\n"
         "step {step, sends}: sends is an array of {record, field, value}, a value a\n"
         "string or number; a secret's value is null with \"masked\": true.\n"
         "A problem in the input under --json: the error object lists every one in\n"
         "\"problems\": [{file, line (null for the file as a whole), message}].\n"
         "\n"
         "Report: --report FILE (created with mode 0600) gets one JSON line per box\n"
         "attempt, as `qx740ctl ledger export` prints them:\n"
         "  box             number   the attempt's number in the ledger (0 without one)\n"
         "  time            string   ISO-8601 UTC, when the box was started\n"
         "  device, serial  string   the box's path and USB serial number (null if none)\n"
         "  station         string   the station that served the box (--station)\n"
         "  held_sn         string   the Device SN it held before (null if not read)\n"
         "  version_before  string   the box's version text (null if not read)\n"
         "  version_after   string   read after the settings (null if not read)\n"
         "  values          object   the CSV row (null without --values):\n"
         "    key, file, line, fields (header name -> value), spent (boolean)\n"
         "  steps           array of {step, file (firmware), result, code, message}:\n"
         "                  result \"ok\", \"refused\", \"no reply\" or \"not sent\"\n"
         "  interrupted     boolean  only when a signal cut the box's steps\n"
         "  ok              boolean  every step succeeded\n"
         "The terminal shows one line per box (\"SIM0002  ok  QX-0002  (...)\").\n"
         "--json prints {\"boxes\": [records as above], \"report\"} at the end instead.\n"
         "\n"
         "Exit: 0 when every box is done; 5 when any box refused a step, else 4 when\n"
         "any box gave no valid reply; 2 for a problem in the input (nothing sent);\n"
         "1 when the ledger fails (or, unreachable, stopped a box); 3 without --each\n"
         "when no box is found; 130 when a signal cut a box's steps.\n";
}

}  // namespace

void AddApplyCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<ApplyOptions>();
  auto* apply = app.add_subcommand(
      "apply", "set up one box, or box after box (--each), from a profile and a CSV of values");
  SetHelpDetails(*apply, ApplyHelp());
  apply->add_option("PROFILE", options->profile, "the profile (INI file)")->required();
  apply->add_option("--values", options->values, "per-box values: a CSV, one row per box")
      ->type_name("CSV");
  apply
      ->add_option("--secrets", options->secrets,
                   "file with the WiFi password and app key (else the environment)")
      ->type_name("FILE");
  apply
      ->add_option("--ledger", options->ledger,
                   "the ledger of rows given to boxes: an SQLite file or postgresql://... "
                   "(required with --values)")
      ->type_name("LEDGER");
  apply->add_option("--report", options->report, "append one JSON line per box to this file")
      ->type_name("FILE");
  apply
      ->add_option("--station", options->station,
                   "the station's name, recorded with each box in the ledger (default: the host "
                   "name)")
      ->type_name("NAME");
  apply->add_flag("--each", options->each,
                  "box after box as they are plugged in, until Ctrl+C or the CSV runs out");
  apply->add_option("--jobs", options->jobs, "with --each: boxes served at once (default: all)")
      ->type_name("N")
      ->check(CLI::Range(1, 64));
  apply->add_flag("--retry", options->retry, "offer the rows of failed boxes again");
  apply->add_flag("--same-address", options->sameAddress,
                  "with --each: let every box take the profile's fixed address (no wired_ip or "
                  "wifi_ip column)");
  apply->add_flag("--dry-run", options->dryRun,
                  "contact no box; print what each box would be sent (secrets as **)");
  // The run's workers: one box each (see apply_workers.h).
  apply->add_option("--worker-box", options->workerBox)->group("");
  apply->add_option("--run", options->run)->group("");
  apply->add_option("--done-serial", options->doneSerials)->group("");
  apply->add_option("--failed-serial", options->failedSerials)->group("");
  apply->callback([&context, options] {
    context.action = [&context, options] { RunApply(context, *options); };
  });
}

}  // namespace qx740::cli
