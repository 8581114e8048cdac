#pragma once
// `apply --each` with several boxes on the link: each box is served by a
// worker process of its own (the command routines share their frame
// buffers, so one process talks to one box), started as the box appears,
// up to --jobs at a time. A worker is this program again, told the box's
// path; it reports what it does as JSON lines on its standard output, one
// event a line, and its box's record at the end.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/apply_box.h"

namespace qx740::cli {

// Seconds on the steady clock: when a worker's file started, and now.
double SteadySeconds();

// The worker's side: events as lines on standard output.
BoxEvents WorkerEvents();
void PrintWorkerEnd(const BoxResult& result);

// A worker as the run sees it.
struct Worker {
  pid_t pid = -1;
  int out = -1;         // the read end of its standard output
  std::string path;     // its box
  std::string pending;  // bytes of a line not yet ended
  // What its status line shows.
  std::string key, step, file;
  int64_t sent = 0, total = 0;
  double started = 0;  // seconds, steady clock, when the file started
  // From its end event.
  bool gotEnd = false;
  BoxOutcome outcome = BoxOutcome::kGone;
  std::string message, summary, serial;
  nlohmann::json record;  // null unless the box got steps
  bool restarted = false;
  bool refused = false;  // the failed step was refused by the box
};

// Starts `<this program> args...` with its standard output on a pipe; the
// worker ends (after the exchange under way) when the run dies.
bool StartWorker(const std::vector<std::string>& args, Worker& worker, std::string& why);

// Reads what the worker wrote; false once its output is closed.
bool ReadWorker(Worker& worker);

// Collects its exit; a worker that ended without its end event was killed.
void ReapWorker(Worker& worker);

}  // namespace qx740::cli
