#include "cli/apply_each.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "cli/apply_summary.h"
#include "cli/apply_workers.h"
#include "cli/box_session.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "cli/upload_progress.h"

namespace qx740::cli {
namespace {

using provision::RowState;

constexpr int kPollMs = 200;
// A box we restarted leaves and comes back; until then its place is kept.
constexpr double kRestartBackSeconds = 120;
// The ledger gone: the first wait before trying it again, and the longest.
constexpr int kFirstLedgerWaitSeconds = 2;
constexpr int kLongestLedgerWaitSeconds = 30;
// A worker that died: how long, and how often, its claims are tried to be
// released while the ledger may still see it alive.
constexpr double kReleaseSeconds = 5;
constexpr double kReleaseEverySeconds = 0.1;

// The status lines of the boxes being served, at the bottom of the
// terminal (standard error), redrawn in place; what scrolls above them is
// printed between an Erase() and the next Draw().
class StatusBoard {
 public:
  explicit StatusBoard(bool enabled) : enabled_(enabled) {}
  bool Enabled() const { return enabled_; }

  void Erase() {
    if (!enabled_ || lines_ == 0) return;
    std::cerr << "\r\x1b[" << lines_ << "A\x1b[J" << std::flush;
    lines_ = 0;
  }

  void Draw(const std::vector<Worker>& workers) {
    if (!enabled_) return;
    Erase();
    winsize size{};
    const size_t width =
        ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 10 ? size.ws_col - 1 : 100;
    for (const Worker& worker : workers) {
      std::string line = "  " + ShortBoxName(worker.path) + "  " +
                         (worker.key.empty() ? "" : PlainText(worker.key) + "  ");
      if (worker.step == "firmware" && worker.total > 0) {
        line += "firmware " + FormatProgress(PlainText(worker.file), worker.sent, worker.total,
                                             SteadySeconds() - worker.started);
      } else {
        line += worker.step.empty() ? "starting" : worker.step;
      }
      // A line the terminal wraps would break the count of lines to erase.
      if (line.size() > width) line.resize(width);
      std::cerr << line << '\n';
      ++lines_;
    }
    std::cerr << std::flush;
  }

 private:
  bool enabled_;
  int lines_ = 0;
};

struct Seen {
  double awayUntil = 0;  // after our restart: it may be off the link until then
  bool away = false;
};

struct FailedBox {
  int64_t number;
  std::string summary;
};

class EachRun {
 public:
  EachRun(const Context& context, const ApplyOptions& options, const ApplyInputs& inputs,
          std::unique_ptr<provision::Ledger>& ledger)
      : context_(context),
        options_(options),
        inputs_(inputs),
        ledger_(ledger),
        board_(!context.options.json && isatty(STDERR_FILENO) == 1) {}

  void Run() {
    if (options_.retry && !ConfirmRetry()) FailUsage("nothing was sent");
    Say("waiting for boxes (Ctrl+C ends the run)...");
    bool forwarded = false;
    for (;;) {
      if (Interrupted() && !forwarded) {
        // The workers run in their own process group: the signal reaches
        // each once, and each stops after the exchange under way.
        for (const Worker& worker : workers_)
          kill(worker.pid, SIGTERM);
        forwarded = true;
      }
      ReleasePending();
      if (!Interrupted() && !exhausted_ && LedgerThere()) LookForBoxes();
      board_.Draw(workers_);
      WaitForWorkers();
      if (workers_.empty() && (Interrupted() || exhausted_)) break;
    }
    board_.Erase();
    if (!Interrupted() && !context_.options.json) Say("every row is spent");
    Finish();
  }

 private:
  void Say(const std::string& line, bool bell = false) {
    board_.Erase();
    std::cerr << (bell ? "\a" : "") << line << '\n' << std::flush;
    board_.Draw(workers_);
  }

  // The rows still to give; nullopt while the ledger is unreachable.
  std::optional<size_t> RowsOffered() {
    try {
      return cli::RowsOffered(*ledger_, inputs_, options_.retry);
    } catch (const CommandFailure&) {
      if (!ledger_->Lost()) throw;
      LedgerLost();
      return std::nullopt;
    }
  }

  bool ConfirmRetry() {
    std::string why;
    size_t failed = 0;
    for (const auto& row : ledger_ ? ledger_->Rows(why) : std::vector<provision::LedgerRow>{}) {
      if (row.state == RowState::kFailed && inputs_.jobs.contains(row.key)) ++failed;
    }
    const std::string question = std::to_string(failed) +
                                 (failed == 1 ? " failed row is" : " failed rows are") +
                                 " offered again, before the free rows";
    if (!StdinIsTerminal() || context_.options.json) {
      Say(question);
      return true;
    }
    std::cerr << question << "; go on? [y/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    return answer == "y" || answer == "Y" || answer == "yes";
  }

  std::vector<std::string> WorkerArgs(const std::string& path) const {
    std::vector<std::string> args;
    if (context_.options.timeoutMs > 0) {
      args.insert(args.end(), {"--timeout", std::to_string(context_.options.timeoutMs)});
    }
    for (int level = 0; level < context_.options.verbose; ++level)
      args.push_back("--verbose");
    args.insert(args.end(), {"apply", options_.profile, "--worker-box", path, "--run", run_});
    const auto add = [&args](const char* option, const std::string& value) {
      if (!value.empty()) args.insert(args.end(), {option, value});
    };
    add("--values", options_.values);
    add("--secrets", options_.secrets);
    add("--ledger", options_.ledger);
    add("--report", options_.report);
    add("--station", options_.station);
    if (options_.retry) args.push_back("--retry");
    for (const auto& serial : doneSerials_)
      add("--done-serial", serial);
    for (const auto& serial : failedSerials_)
      add("--failed-serial", serial);
    return args;
  }

  void LookForBoxes() {
    const auto boxes = FindBoxPaths();
    const std::set<std::string> present(boxes.begin(), boxes.end());
    const double now = SteadySeconds();
    for (auto it = seen_.begin(); it != seen_.end();) {
      Seen& seen = it->second;
      if (present.contains(it->first)) {
        // Back from the restart: the next time it leaves, it is gone.
        if (seen.away) seen = Seen{};
        ++it;
      } else if (seen.awayUntil > now || Serving(it->first)) {
        seen.away = true;
        ++it;
      } else {
        it = seen_.erase(it);
      }
    }
    for (const auto& path : boxes) {
      if (seen_.contains(path)) continue;
      if (options_.jobs > 0 && workers_.size() >= static_cast<size_t>(options_.jobs)) break;
      Worker worker;
      worker.path = path;
      std::string why;
      if (!StartWorker(WorkerArgs(path), worker, why)) throw CommandFailure(kExitLocalFailure, why);
      seen_[path] = Seen{};
      if (!board_.Enabled()) Say(ShortBoxName(path) + ": found, serving it");
      workers_.push_back(std::move(worker));
    }
  }

  // The database went away: no further box is started until it is back.
  void LedgerLost() {
    if (ledgerWait_) return;
    ledgerWait_ = true;
    waitSeconds_ = kFirstLedgerWaitSeconds;
    nextTry_ = SteadySeconds() + waitSeconds_;
    Say(ledger_->Where() + " is unreachable: no further box is started; trying again in " +
        std::to_string(waitSeconds_) + " s (Ctrl+C ends the run)");
  }

  // Whether boxes may be started: the ledger is there, or back (through a
  // new connection: the old one died with the server).
  bool LedgerThere() {
    if (!ledgerWait_) return true;
    if (SteadySeconds() < nextTry_) return false;
    std::string why;
    bool unreachable = false;
    auto again = provision::Ledger::Open(options_.ledger, why, &unreachable);
    if (!again) {
      if (!unreachable) throw CommandFailure(kExitLocalFailure, why);
      waitSeconds_ = std::min(waitSeconds_ * 2, kLongestLedgerWaitSeconds);
      nextTry_ = SteadySeconds() + waitSeconds_;
      Say(ledger_->Where() + " is still unreachable; trying again in " +
          std::to_string(waitSeconds_) + " s");
      return false;
    }
    ledger_ = std::move(again);
    ledgerWait_ = false;
    // Claims of connections that died with it go back.
    if (ledger_->ReleaseDeadClaims(why) < 0) {
      LedgerLost();
      return false;
    }
    Say(ledger_->Where() + " is back: serving boxes again");
    // Boxes it stopped before anything was sent are served again if still there.
    for (const std::string& path : stopped_) {
      if (!Serving(path)) seen_.erase(path);
    }
    stopped_.clear();
    return true;
  }

  bool Serving(const std::string& path) const {
    for (const Worker& worker : workers_) {
      if (worker.path == path) return true;
    }
    return false;
  }

  void WaitForWorkers() {
    if (workers_.empty()) {
      usleep(kPollMs * 1000);
      return;
    }
    std::vector<pollfd> fds;
    for (const Worker& worker : workers_)
      fds.push_back({worker.out, POLLIN, 0});
    if (poll(fds.data(), fds.size(), kPollMs) <= 0) return;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Worker& worker = workers_[i];
      const std::string step = worker.step;
      if (ReadWorker(worker)) {
        if (!board_.Enabled() && worker.step != step && !worker.step.empty()) {
          Say(ShortBoxName(worker.path) + ": " +
              (worker.key.empty() ? "" : PlainText(worker.key) + ": ") + worker.step);
        }
        continue;
      }
      ReapWorker(worker);
      Ended(worker);
    }
    std::erase_if(workers_, [](const Worker& worker) { return worker.out < 0; });
  }

  void Ended(const Worker& worker) {
    const std::string name = ShortBoxName(worker.path);
    const int64_t number = worker.record.is_object() ? worker.record.value("box", int64_t{0}) : 0;
    const std::string box = "Box " + std::to_string(number > 0 ? number : ++unnumbered_);
    switch (worker.outcome) {
      case BoxOutcome::kDone:
        stillStopped_.erase(worker.path);
        records_.push_back(worker.record);
        if (!worker.serial.empty()) doneSerials_.insert(worker.serial);
        if (worker.restarted) seen_[worker.path].awayUntil = SteadySeconds() + kRestartBackSeconds;
        PrintSummary(worker.summary);
        Say(box + " (" + name + ") done: unplug it.", true);
        break;
      case BoxOutcome::kLedgerDown:
        if (!worker.message.empty()) Say(name + ": " + PlainText(worker.message));
        // The run's own connection tells whether the database went away.
        if (ledger_ && !RowsOffered()) {
          stopped_.insert(worker.path);
          stillStopped_.insert(worker.path);
          Say(name +
                  " stopped: nothing of a row was sent to it; it is served again once the "
                  "ledger is back, if still attached.",
              true);
          return;
        }
        if (worker.record.is_object()) {
          records_.push_back(worker.record);
          failed_.push_back({number, worker.summary});
          PrintSummary(worker.summary);
        } else {
          ++otherFailures_;
        }
        if (!worker.serial.empty()) failedSerials_.insert(worker.serial);
        Say(box + " (" + name + ") FAILED: unplug it and set it aside.", true);
        break;
      case BoxOutcome::kFailed:
        if (worker.record.is_object()) {
          records_.push_back(worker.record);
          failed_.push_back({number, worker.summary});
          refused_ = refused_ || worker.refused;
          PrintSummary(worker.summary);
        } else {
          ++otherFailures_;
        }
        if (!worker.serial.empty()) failedSerials_.insert(worker.serial);
        if (!worker.message.empty()) Say(name + ": " + PlainText(worker.message));
        Say(box + " (" + name + ") FAILED: unplug it and set it aside.", true);
        break;
      case BoxOutcome::kInterrupted:
        interrupted_ = true;
        if (worker.record.is_object()) {
          records_.push_back(worker.record);
          PrintSummary(worker.summary);
        } else {
          Say(name + ": " + PlainText(worker.message));
        }
        if (!worker.gotEnd && ledger_ != nullptr) {
          // What it held goes back once the ledger sees it gone: a database
          // server may list its connection a moment longer.
          releaseUntil_ = SteadySeconds() + kReleaseSeconds;
          releaseNext_ = 0;
          ReleasePending();
        }
        break;
      case BoxOutcome::kAlreadyDone:
        Say(name + ": " + PlainText(worker.message), true);
        break;
      case BoxOutcome::kNoRow:
        // Not while a dead worker's row may still come back.
        if (releaseUntil_ == 0) exhausted_ = true;
        break;
      case BoxOutcome::kBusy:
      case BoxOutcome::kGone:
        Say(name + ": " + PlainText(worker.message));
        break;
    }
    if (inputs_.table && !exhausted_ && releaseUntil_ == 0 && RowsOffered() == 0u) {
      exhausted_ = true;
    }
  }

  // Releases the claims of a worker that died, until that worked or the
  // time for it is over.
  void ReleasePending() {
    if (releaseUntil_ == 0 || SteadySeconds() < releaseNext_ || ledgerWait_) return;
    std::string why;
    const int changed = ledger_->ReleaseDeadClaims(why);
    releaseNext_ = SteadySeconds() + kReleaseEverySeconds;
    if (changed == 0 && SteadySeconds() < releaseUntil_) return;
    releaseUntil_ = 0;
    if (changed < 0 && ledger_->Lost()) LedgerLost();
    if (inputs_.table && !exhausted_ && RowsOffered() == 0u) exhausted_ = true;
  }

  void PrintSummary(const std::string& summary) {
    if (context_.options.json || summary.empty()) return;
    board_.Erase();
    std::cout << summary << '\n' << std::flush;
  }

  void Finish() {
    if (context_.options.json) {
      nlohmann::json boxes = nlohmann::json::array();
      for (const auto& record : records_)
        boxes.push_back(record);
      PrintJson(
          {{"boxes", boxes},
           {"report", options_.report.empty() ? nlohmann::json() : nlohmann::json(options_.report)},
           {"ledger",
            options_.ledger.empty() ? nlohmann::json() : nlohmann::json(options_.ledger)}});
    } else {
      const size_t total = records_.size();
      const auto ok = static_cast<size_t>(
          std::count_if(records_.begin(), records_.end(),
                        [](const nlohmann::json& record) { return record.value("ok", false); }));
      const size_t cut = total - ok - failed_.size();
      std::cout << total << (total == 1 ? " box: " : " boxes: ") << ok << " ok, " << failed_.size()
                << " failed" << (cut > 0 ? ", " + std::to_string(cut) + " interrupted" : "")
                << (options_.ledger.empty() ? "" : "; ledger " + PlainText(options_.ledger))
                << '\n';
      for (const FailedBox& box : failed_)
        std::cout << "  failed: box " << box.number << ": " << box.summary << '\n';
      if (!stillStopped_.empty()) {
        const size_t stopped = stillStopped_.size();
        std::cout << "  " << stopped << (stopped == 1 ? " box was" : " boxes were")
                  << " stopped while the ledger was unreachable and not served again; nothing "
                     "of a row was sent to "
                  << (stopped == 1 ? "it" : "them") << '\n';
      }
      std::cout << std::flush;
    }
    if (interrupted_ || Interrupted()) {
      if (interrupted_) throw CommandFailure(kExitInterrupted, "interrupted");
    }
    if (!failed_.empty() || otherFailures_ > 0) {
      throw CommandFailure(refused_ ? kExitRefused : kExitExchange, "");
    }
    if (!stillStopped_.empty()) throw CommandFailure(kExitLocalFailure, "");
  }

  const Context& context_;
  const ApplyOptions& options_;
  const ApplyInputs& inputs_;
  std::unique_ptr<provision::Ledger>& ledger_;
  StatusBoard board_;
  std::string run_ = ledger_ ? ledger_->Holder() : "run-" + std::to_string(getpid());
  std::vector<Worker> workers_;
  std::map<std::string, Seen> seen_;
  std::set<std::string> doneSerials_, failedSerials_;
  std::vector<nlohmann::json> records_;
  std::vector<FailedBox> failed_;
  int64_t unnumbered_ = 0;
  int otherFailures_ = 0;
  bool refused_ = false;
  bool interrupted_ = false;
  bool exhausted_ = false;
  // While the ledger is unreachable: when to try again, the wait, and the
  // boxes it stopped (served again once it is back, if still attached);
  // the boxes it stopped that were not done later.
  bool ledgerWait_ = false;
  double nextTry_ = 0;
  int waitSeconds_ = 0;
  std::set<std::string> stopped_;
  std::set<std::string> stillStopped_;
  // A dead worker's claims to release: until when, and the next try.
  double releaseUntil_ = 0;
  double releaseNext_ = 0;
};

}  // namespace

void RunEach(const Context& context, const ApplyOptions& options, const ApplyInputs& inputs,
             std::unique_ptr<provision::Ledger>& ledger) {
  EachRun(context, options, inputs, ledger).Run();
}

}  // namespace qx740::cli
