/*
 * Runs box jobs in child processes and brings their progress back through a pipe as JSON lines. In
 * the child, the callbacks from WorkerEvents and then PrintWorkerEnd write events to standard
 * output. The parent calls StartWorker, then ReadWorker until it returns false, then ReapWorker.
 * The Worker struct carries the state between these calls: the unfinished line, what the status
 * line shows, and the result of the end event.
 */
#include "cli/apply_workers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/apply_summary.h"
#include "provision/box_record.h"

namespace qx740::cli {
namespace {

// One event a line, written as the report's lines are.
void Emit(const nlohmann::json& event) {
  // Output to a pipe is buffered, so without the flush the parent would see events late and in
  // bursts.
  std::cout << provision::ReportLine(event) << std::flush;
}

void TakeEvent(Worker& worker, const std::string& line) {
  // With exceptions off, a line that is not JSON parses to a discarded value, which is no object,
  // so stray output is skipped.
  const auto event = nlohmann::json::parse(line, nullptr, false);
  if (!event.is_object() || !event.contains("event")) return;
  const std::string kind = event.value("event", "");
  if (kind == "row") {
    worker.key = event.value("key", "");
  } else if (kind == "step") {
    worker.step = event.value("step", "");
    // Clearing the name makes the next progress event look like a new file, which restarts its
    // clock even when the same file is sent again.
    worker.file.clear();
  } else if (kind == "progress") {
    const std::string file = event.value("file", "");
    if (file != worker.file) worker.started = SteadySeconds();
    worker.file = file;
    worker.sent = event.value("sent", int64_t{0});
    worker.total = event.value("total", int64_t{0});
  } else if (kind == "end") {
    worker.gotEnd = true;
    BoxOutcomeFromName(event.value("outcome", ""), worker.outcome);
    worker.message = event.value("message", "");
    worker.summary = event.value("summary", "");
    worker.serial = event.value("serial", "");
    worker.restarted = event.value("restarted", false);
    worker.refused = event.value("refused", false);
    worker.record = event.contains("record") ? event["record"] : nlohmann::json();
  }
}

}  // namespace

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

BoxEvents WorkerEvents() {
  BoxEvents events;
  events.row = [](const std::string& key) { Emit({{"event", "row"}, {"key", key}}); };
  events.step = [](const std::string& step) { Emit({{"event", "step"}, {"step", step}}); };
  // At most ten a second, and the last chunk: the status line needs no more.
  events.progress = [last = 0.0](const std::string& file, int64_t sent, int64_t total) mutable {
    const double now = SteadySeconds();
    // With last at 5.00, a chunk at 5.06 is dropped and one at 5.12 is sent. The closure keeps
    // last between calls.
    if (sent != total && now - last < 0.1) return;
    last = now;
    Emit({{"event", "progress"}, {"file", file}, {"sent", sent}, {"total", total}});
  };
  return events;
}

void PrintWorkerEnd(const BoxResult& result) {
  nlohmann::json end = {{"event", "end"},
                        {"outcome", BoxOutcomeName(result.outcome)},
                        {"message", result.message},
                        {"serial", result.record.box.serial},
                        {"restarted", result.restarted}};
  // A ledger failure counts as an attempt once the record has a number above 0. For the other
  // outcomes the event has no record or summary, and TakeEvent falls back to null and empty text.
  const bool attempted = result.outcome == BoxOutcome::kDone ||
                         result.outcome == BoxOutcome::kFailed ||
                         result.outcome == BoxOutcome::kInterrupted ||
                         (result.outcome == BoxOutcome::kLedgerDown && result.record.number > 0);
  if (attempted) {
    end["record"] = provision::ToJson(result.record);
    end["summary"] = SummaryLine(result.record);
    const provision::StepRecord* failed = result.record.Failure();
    end["refused"] = failed != nullptr && failed->result == provision::kStepRefused;
  }
  Emit(end);
}

bool StartWorker(const std::vector<std::string>& args, Worker& worker, std::string& why) {
  int pipeFds[2];
  // Close-on-exec leaves the worker just the copy on its standard output, and keeps later workers
  // from holding the read ends of earlier pipes.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    why = std::string("cannot start a worker: ") + std::strerror(errno);
    return false;
  }
  std::vector<char*> argv;
  static char self[] = "qx740ctl";
  argv.push_back(self);
  // execv takes writable pointers, so the arguments are copied. The copies must not be resized
  // once argv points into them, and both are built before the fork because allocating is not
  // async-signal-safe.
  std::vector<std::string> copies = args;
  for (auto& arg : copies)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    why = std::string("cannot start a worker: ") + std::strerror(errno);
    close(pipeFds[0]);
    close(pipeFds[1]);
    return false;
  }
  if (pid == 0) {
    // Only async-signal-safe calls until exec. A run that dies (kill -9)
    // takes its workers along, each after the exchange under way.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Its own process group: Ctrl+C and the terminal's hang-up reach the
    // run, which passes them on once.
    setpgid(0, 0);
    // If the run died before prctl took effect, no signal would come; the changed parent id
    // reveals that.
    if (getppid() != parent) _exit(130);
    // The duplicate does not inherit close-on-exec, so standard output stays open across execv.
    dup2(pipeFds[1], STDOUT_FILENO);
    execv("/proc/self/exe", argv.data());
    // Reached when execv fails; _exit leaves alone the output buffers copied from the parent.
    _exit(127);
  }
  // While the parent held this end open, its reads would not see end of file after the worker
  // exits.
  close(pipeFds[1]);
  worker.pid = pid;
  worker.out = pipeFds[0];
  return true;
}

bool ReadWorker(Worker& worker) {
  char buffer[4096];
  const ssize_t got = read(worker.out, buffer, sizeof buffer);
  // An interrupted read is not the end of the output, so the caller is told to go on.
  if (got < 0 && errno == EINTR) return true;
  if (got <= 0) {
    close(worker.out);
    worker.out = -1;
    return false;
  }
  worker.pending.append(buffer, static_cast<size_t>(got));
  size_t end;
  // One read may hold several lines or part of one: "ab\ncd" passes "ab" on and keeps "cd" until
  // its newline arrives.
  while ((end = worker.pending.find('\n')) != std::string::npos) {
    TakeEvent(worker, worker.pending.substr(0, end));
    worker.pending.erase(0, end + 1);
  }
  return true;
}

void ReapWorker(Worker& worker) {
  int status = 0;
  while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An end event outweighs the exit status. Read the output to its end first, or an end event
  // still in the pipe would be missed and the box reported as interrupted.
  if (!worker.gotEnd) {
    worker.outcome = BoxOutcome::kInterrupted;
    worker.message = WIFSIGNALED(status)
                         ? "its worker was killed (signal " + std::to_string(WTERMSIG(status)) +
                               "); the ledger's next run releases what it held"
                         : "its worker ended without a record (exit " +
                               std::to_string(WEXITSTATUS(status)) + ")";
  }
}

}  // namespace qx740::cli
