// apply PROFILE: one profile (firmware, settings, restart) to one box, or
// with --each to box after box as the operator plugs them in, each with the
// next unused row of a CSV.

#include <CLI/CLI.hpp>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <set>

#include "cli/apply_profile.h"
#include "cli/apply_report.h"
#include "cli/apply_runner.h"
#include "cli/box_session.h"
#include "cli/box_watch.h"
#include "cli/commands.h"
#include "cli/context.h"
#include "cli/exit_codes.h"
#include "cli/help.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "cli/upload_progress.h"

namespace qx740::cli {
namespace {

// The option parser fills this in; an empty string means that the option was not given.
struct ApplyOptions {
  std::string profile, values, secrets, report;
  bool each = false;
  bool dryRun = false;
};

// A restarted box leaves the link and comes back; it is waited for, so that
// its return is not taken for a new box.
constexpr std::chrono::seconds kRestartLeaveLimit{10};
// Neither limit fails the box: when one runs out, RunEach goes on and asks for the box to be
// unplugged.
constexpr std::chrono::seconds kRestartBackLimit{120};

// The profile as one box gets it: with one CSV row's values, or as it is.
struct Job {
  Profile profile;
  std::optional<RowUse> row;
};

// Prints the problems one by one before the usage failure gives their number, so that the operator
// can mend them in one pass.
[[noreturn]] void FailWithProblems(const std::vector<InputProblem>& problems) {
  for (const auto& problem : problems)
    PrintDiagnostic(problem.ToString());
  FailUsage("nothing was sent: the input has " + std::to_string(problems.size()) +
            (problems.size() == 1 ? " problem" : " problems"));
}

// The hash is made from the fields alone, without file or line, which is why a row that moved
// within the CSV is still known as used.
RowUse ToRowUse(const ValueTable& table, const ValueRow& row) {
  return {table.path, row.line, row.fields, RowHash(row.fields), false};
}

// Every input is read and checked before any box is touched: the profile,
// the secrets, the CSV (each unused row put into the profile), the report's
// record of used rows, the firmware files (read with the profile).
struct Inputs {
  Secrets secrets;
  std::vector<Job> jobs;  // with a CSV: one per unused row, in order; else one
  bool fromCsv = false;
};

// Returns only when the inputs passed, and throws otherwise. The jobs in the result are never
// empty, and both PrintPlan and the single-box run rely on that when they take the first one.
Inputs ReadInputs(const ApplyOptions& options) {
  std::vector<InputProblem> problems;
  const auto profile = LoadProfile(options.profile, problems);
  // LoadSecrets needs the profile, so a profile that cannot be loaded ends the reading at once.
  // Problems with the secrets, the CSV and the report are gathered and told together.
  if (!profile) FailWithProblems(problems);
  auto secrets = LoadSecrets(options.secrets, *profile, problems);
  std::optional<ValueTable> table;
  if (!options.values.empty()) table = LoadValues(options.values, problems);
  std::set<std::string> used;
  if (!options.report.empty()) used = ReadUsedRows(options.report, problems);
  // This also guards the dereferences below: past it, secrets is set, and table is set exactly
  // when --values was given.
  if (!problems.empty() || !secrets || (!options.values.empty() && !table)) {
    FailWithProblems(problems);
  }

  Inputs inputs;
  inputs.secrets = std::move(*secrets);
  if (!table) {
    inputs.jobs.push_back({*profile, std::nullopt});
  } else {
    // A column the profile cannot take is told once, not once per row.
    if (!CheckValuesAgainst(*profile, *table, problems)) FailWithProblems(problems);
    inputs.fromCsv = true;
    size_t skipped = 0;
    for (const auto& row : table->rows) {
      RowUse use = ToRowUse(*table, row);
      // A used row is passed over before it is put into the profile, so its values are not checked
      // and cannot stop the run.
      if (used.contains(use.hash)) {
        ++skipped;
        continue;
      }
      auto withRow = WithValues(*profile, *table, row, problems);
      // A row that fails has added to problems and gets no job. The loop goes on, so that bad rows
      // further down are reported in the same run.
      if (withRow) inputs.jobs.push_back({std::move(*withRow), std::move(use)});
    }
    if (!problems.empty()) FailWithProblems(problems);
    // With 10 rows of which 3 are used, this says 3 of 10 and 7 jobs remain. When no job remains,
    // the failure below speaks instead.
    if (skipped > 0 && !inputs.jobs.empty()) {
      PrintDiagnostic(std::to_string(skipped) + " of " + std::to_string(table->rows.size()) +
                      " rows of " + options.values + " are already used (recorded in " +
                      options.report + "); skipped");
    }
    // LoadValues gives no table without rows, and bad rows have failed above, so an empty list can
    // only mean that every row was used.
    if (inputs.jobs.empty()) {
      FailUsage("every row of " + options.values + " is already used (recorded in " +
                options.report + ")");
    }
  }
  return inputs;
}

std::string RowLabel(const RowUse& row) {
  return PlainText(row.file) + " line " + std::to_string(row.line);
}

void PrintPlan(const Context& context, const ApplyOptions& options, const Inputs& inputs) {
  // Without --each only the first job is shown, as a real run would send only that one.
  const size_t boxes = options.each ? inputs.jobs.size() : 1;
  nlohmann::json list = nlohmann::json::array();
  // With --json this line is left out, so that stdout holds nothing but the document printed at
  // the end.
  if (!context.options.json) std::cout << "dry run: no box is contacted, nothing is sent\n";
  for (size_t i = 0; i < boxes; ++i) {
    const Job& job = inputs.jobs[i];
    const auto plan = PlanSteps(job.profile, *job.profile.firmware);
    if (context.options.json) {
      nlohmann::json steps = nlohmann::json::array();
      for (const auto& step : plan)
        steps.push_back({{"step", step.step}, {"sends", step.detail}});
      nlohmann::json box = {{"box", i + 1}, {"steps", steps}, {"values", nullptr}};
      if (job.row) box["values"] = {{"file", job.row->file}, {"line", job.row->line}};
      list.push_back(box);
      continue;
    }
    std::cout << "box " << i + 1;
    if (job.row) std::cout << " (values from " << RowLabel(*job.row) << ")";
    std::cout << ":\n";
    for (const auto& step : plan) {
      std::cout << "  " << PadRight(step.step, 14) << PlainText(step.detail) << '\n';
    }
  }
  // Without a CSV there is a single job that each box gets, so the one entry printed stands for
  // them all.
  if (options.each && !inputs.fromCsv && !context.options.json) {
    std::cout << "(the same for every further box, until Ctrl+C)\n";
  }
  if (context.options.json) PrintJson({{"dry_run", true}, {"boxes", list}});
}

// The run's boxes so far and how it ends.
class Run {
 public:
  // Opens the report before a session exists, so a report that cannot be opened ends the run
  // before a box is touched. The arguments are kept as references and must outlive the run.
  Run(const Context& context, const ApplyOptions& options, Inputs& inputs)
      : context_(context), options_(options), inputs_(inputs) {
    if (!options.report.empty()) {
      std::string why;
      if (!report_.Open(options.report, why)) {
        throw CommandFailure(kExitLocalFailure,
                             "cannot open the report " + options.report + ": " + why);
      }
    }
  }

  // Sets up the box of the live session with the next job; the record is
  // written and shown.
  const BoxRecord& Apply(const std::string& path) {
    // A job must be left when this is called: RunEach asks RowsLeft first, and the single-box run
    // relies on ReadInputs giving at least one.
    Job& job = inputs_.jobs[next_];
    const bool showProgress = !context_.options.json && StdoutIsTerminal();
    std::unique_ptr<ProgressLine> line;
    std::string current;
    // A change of name starts a new progress line: the old one is cleared and the next is made
    // with the new total. With --json, or when stdout is not a terminal, nothing is drawn.
    const auto progress = [&](const std::string& name, int64_t sent, int64_t total) {
      if (!showProgress) return;
      if (!line || name != current) {
        if (line) line->Clear();
        line = std::make_unique<ProgressLine>(true, PlainText(name), total);
        current = name;
      }
      line->Update(sent);
    };
    records_.push_back(ApplyToBox(
        path, BoxJob{job.profile, inputs_.secrets, *job.profile.firmware, job.row}, progress));
    if (line) line->Clear();
    // This refers into records_, whose elements may move when the next Apply adds one, so a caller
    // must be done with the result by then.
    const BoxRecord& record = records_.back();
    // A CSV row goes on to the next box only when this one never got it.
    if (!record.values || record.values->consumed) ++next_;
    // Without a CSV the single job is used again: next_ went from 0 to 1 just above and returns to
    // 0 here, so RowsLeft stays true.
    if (!inputs_.fromCsv) next_ = 0;
    std::string why;
    // Written after each box and not at the end, so that a run cut short still leaves a record of
    // the rows used so far. Without --report the file is not open and nothing is written.
    if (report_.IsOpen() && !report_.Append(record, why)) {
      throw CommandFailure(kExitLocalFailure, "cannot write the report " + options_.report + ": " +
                                                  why + "; stopped, so that no row is used twice");
    }
    if (!context_.options.json) std::cout << SummaryLine(record) << '\n' << std::flush;
    return record;
  }

  bool RowsLeft() const { return next_ < inputs_.jobs.size(); }

  // Ends the run: the JSON document, the tally, and the exit code (0 when
  // every box is done; 5 when a box refused a step, else 4 when one gave no
  // valid reply; 130 when Ctrl+C cut a box's steps).
  void Finish(bool interrupted) {
    // This comes before the throws below, which would otherwise end the run without printing the
    // records.
    if (context_.options.json) {
      nlohmann::json boxes = nlohmann::json::array();
      for (const auto& record : records_)
        boxes.push_back(ToJson(record));
      PrintJson({{"boxes", boxes},
                 {"report",
                  options_.report.empty() ? nlohmann::json() : nlohmann::json(options_.report)}});
    }
    size_t failed = 0;
    bool refused = false;
    for (const auto& record : records_) {
      if (record.Ok()) continue;
      ++failed;
      const StepRecord* step = record.Failure();
      // One refusal decides for the whole run: with one box refused and another giving no reply,
      // the exit code is kExitRefused. A record without a failed step gives null here and does not
      // count as refused.
      refused = refused || (step != nullptr && step->result == kStepRefused);
    }
    if (options_.each && !context_.options.json) {
      std::cout << records_.size() << (records_.size() == 1 ? " box: " : " boxes: ")
                << records_.size() - failed << " ok, " << failed << " failed"
                << (options_.report.empty() ? "" : "; report in " + PlainText(options_.report))
                << '\n'
                << std::flush;
    }
    if (interrupted) throw CommandFailure(kExitInterrupted, "interrupted");
    if (failed > 0) throw CommandFailure(refused ? kExitRefused : kExitExchange, "");
  }

 private:
  const Context& context_;
  const ApplyOptions& options_;
  Inputs& inputs_;
  ReportFile report_;
  std::vector<BoxRecord> records_;
  // Index of the next job; it equals jobs.size() once the CSV is used up.
  size_t next_ = 0;
};

bool IsInterrupt(const CommandFailure& failure) {
  return failure.Code() == kExitInterrupted;
}

// Box after box until Ctrl+C (while no box is being set up) or the rows run out.
void RunEach(const Context& context, Run& run) {
  BoxWatch watch;
  GlobalOptions boxOptions = context.options;
  int number = 0;
  bool cut = false;
  try {
    while (run.RowsLeft() && !cut) {
      std::cerr << "waiting for a box (Ctrl+C ends the run)...\n" << std::flush;
      const std::string path = watch.WaitForNewBox();
      // Marked before the session opens, so a box that fails is not taken up again while it stays
      // plugged in.
      watch.Handled(path);
      boxOptions.device = path;
      bool restarted = false;
      bool failed = false;
      try {
        // The session lives only inside this block, so it has let go of the link before the
        // polling below starts.
        BoxSession session(boxOptions, BoxUse::kChange);
        const BoxRecord& record = run.Apply(path);
        cut = record.interrupted;
        failed = !record.Ok();
        // Only a restart that was the last step of a successful box makes it worth waiting for the
        // box to leave and come back.
        restarted = !record.steps.empty() && record.steps.back().step == "restart" && record.Ok();
      } catch (const CommandFailure& failure) {
        // No row is lost here: BoxSession throws this before Apply runs, so next_ has not moved.
        // Other failures, such as a report that cannot be written, end the run.
        if (failure.Code() != kExitNoBox) throw;
        continue;  // gone before anything was sent to it
      }
      ++number;
      if (cut) break;
      // After the last row nothing waits for the box: the run is over.
      const bool last = !run.RowsLeft();
      // WaitForReturn would find a box that has not left yet and return at once, so the box must
      // be seen leaving first.
      if (restarted && !last && BoxWatch::WaitUntil(path, false, kRestartLeaveLimit)) {
        std::cerr << "box " << number << " is restarting...\n" << std::flush;
        // The result is not used: whether the box is back, late or replaced by another, the
        // operator is asked to unplug it next.
        watch.WaitForReturn(path, kRestartBackLimit);
      }
      std::cerr << "\aBox " << number
                << (failed ? " FAILED: unplug it and set it aside.\n" : " done: unplug it.\n")
                << std::flush;
      if (!last) watch.WaitGone(path);
    }
    // Only a run with a CSV gets here with cut false, since RowsLeft never turns false without
    // one.
    if (!cut && !context.options.json) std::cerr << "every row is used\n";
  } catch (const CommandFailure& failure) {
    // Ctrl+C while waiting is the way a run without a CSV ends.
    if (!IsInterrupt(failure)) throw;
  }
  // Ctrl+C while waiting leaves cut false, so the exit code depends on the boxes done so far.
  // Ctrl+C during a box set cut, and Finish then throws kExitInterrupted even if other boxes
  // failed.
  run.Finish(cut);
}

void RunApply(const Context& context, const ApplyOptions& options) {
  if (options.each && !context.options.device.empty()) {
    FailUsage("--each takes box after box as they appear; it cannot be combined with --device");
  }
  if (!options.values.empty() && options.report.empty()) {
    FailUsage("--values needs --report FILE: the report records which rows are used");
  }
  Inputs inputs = ReadInputs(options);
  if (options.dryRun) {
    PrintPlan(context, options, inputs);
    return;
  }
  // A dry run has returned by now, so it checks the inputs but neither opens nor creates the
  // report.
  Run run(context, options, inputs);
  if (options.each) {
    RunEach(context, run);
    return;
  }
  // The session must live until Apply is done, because the steps go through the link it registers.
  // With a CSV, this one box gets the first unused row.
  BoxSession session(context.options, BoxUse::kChange);
  run.Finish(run.Apply(session.Path()).interrupted);
}

// Step names, report keys and exit codes are repeated here by hand, so a change to Finish, to the
// steps or to the record needs the same change in this text.
std::string ApplyHelp() {
  return "Steps, in this order (a step the profile leaves out is skipped):\n"
         "  version (read), firmware (each file), wired, wifi_join, wifi_address,\n"
         "  remote, version (read again, before the restart), restart.\n"
         "The first step that fails ends that box; with --each the run goes on with\n"
         "the next box. Everything (profile, secrets, CSV, report, firmware files) is\n"
         "read and checked before any box is touched; a problem names file and line.\n"
         "Secrets come from --secrets FILE (your own, mode 0600 or stricter) or from\n"
         "QX740_WIFI_PASSWORD and QX740_APP_KEY; the format is in docs/apply-profile.md.\n"
         "\n"
         "--each: waits for a box to appear on the link, sets it up, rings the bell and\n"
         "asks for it to be unplugged, waits until it has left, then the next. A box\n"
         "that restarts is waited for until it is back; after the CSV's last row the run\n"
         "ends at once. Ctrl+C while waiting ends the run; during a box it stops after\n"
         "the exchange under way (exit 130).\n"
         "\n"
         "CSV rows: each box gets the next unused row. A row counts as used once a step\n"
         "carrying its values (wired, wifi_join, wifi_address, remote) was sent to a\n"
         "box, whatever the box answered; a box that failed before that leaves the row\n"
         "to the next box. Used rows are read from the report at start, by their\n"
         "values (header names and values), so a moved or re-sorted CSV never hands\n"
         "a value out twice. Hence --report is required with --values.\n"
         "\n"
         "--dry-run contacts no box: it prints what each box would be sent (with\n"
         "--each one entry per unused row), secrets as **.\n"
         "\n"
         "Report: the file is created with mode 0600 and one JSON line is appended per\n"
         "box:\n"
         "  time            string   ISO-8601 UTC, when the box was started\n"
         "  device          string   the box's path\n"
         "  version_before  string   the box's version text (null if not read)\n"
         "  version_after   string   read after the settings (null if not read)\n"
         "  values          object   the CSV row (null without --values):\n"
         "    file, line    string, number\n"
         "    fields        object   header name -> value (secret fields as **)\n"
         "    hash          string   the row's identity among used rows\n"
         "    consumed      boolean  the row's values were sent to the box\n"
         "  steps           array of objects, in order:\n"
         "    step          string   version, firmware, wired, wifi_join, wifi_address,\n"
         "                           remote, restart\n"
         "    file          string   firmware only: the file's path\n"
         "    result        string   \"ok\", \"refused\", \"no reply\" or \"not sent\"\n"
         "    code          number   the box's code when refused, -1 when no reply\n"
         "    message       string   what went wrong\n"
         "  interrupted     boolean  only when Ctrl+C cut the box's steps\n"
         "  ok              boolean  every step succeeded\n"
         "The terminal shows one line per box (\"SIM0002  ok  sn=QX-0002  (...)\").\n"
         "--json prints {\"boxes\": [records as above], \"report\"} at the end instead.\n"
         "\n"
         "Exit: 0 when every box is done; 5 when any box refused a step, else 4 when\n"
         "any box gave no valid reply; 2 for a problem in the input (nothing sent);\n"
         "3 without --each when no box is found; 130 when Ctrl+C cut a box's steps.\n";
}

}  // namespace

void AddApplyCommand(CLI::App& app, Context& context) {
  // The parser writes into these fields after this function has returned. The copies of the
  // pointer held by the lambdas below keep them alive until the command has run.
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
      ->add_option("--report", options->report,
                   "append one JSON line per box to this file (required with --values)")
      ->type_name("FILE");
  apply->add_flag("--each", options->each,
                  "box after box as they are plugged in, until Ctrl+C or the CSV runs out");
  apply->add_flag("--dry-run", options->dryRun,
                  "contact no box; print what each box would be sent (secrets as **)");
  // Parsing only stores the action; RunApply starts when context.action is called. The context is
  // captured by reference and must live until then.
  apply->callback([&context, options] {
    context.action = [&context, options] { RunApply(context, *options); };
  });
}

}  // namespace qx740::cli
