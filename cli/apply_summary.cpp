/*
 * Turns the record of a box attempt into the one line shown on the terminal. SummaryLine looks for
 * a failed step first, then for an interruption, and takes what is left as success, so a record
 * with both a failure and an interruption reads as failed. Paths, row keys and failure messages go
 * through PlainText before they join the line.
 */
#include "cli/apply_summary.h"

#include <algorithm>

#include "cli/box_session.h"
#include "cli/output.h"

namespace qx740::cli {
namespace {

using provision::BoxRecord;
using provision::StepRecord;

// SummaryLine compares the result of DoneSteps with this text to tell an interruption before any
// change from a later one.
constexpr const char* kNothing = "nothing to change";

// "firmware 2 files, wired, wifi join, remote, restart": the steps that ran.
std::string DoneSteps(const BoxRecord& record) {
  std::string text;
  int files = 0;
  for (const auto& step : record.steps) {
    if (step.step == "firmware") ++files;
  }
  const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (files > 0) add("firmware " + std::to_string(files) + (files == 1 ? " file" : " files"));
  for (const auto& step : record.steps) {
    // Firmware files were counted above, and reading a version changes nothing, so a record with
    // version steps alone yields kNothing.
    if (step.step == "version" || step.step == "firmware") continue;
    std::string name = step.step;
    std::replace(name.begin(), name.end(), '_', ' ');
    add(name);
  }
  return text.empty() ? kNothing : text;
}

std::string FailureText(const StepRecord& step) {
  if (step.result == provision::kStepRefused) {
    return "the box refused (code " + std::to_string(step.code) + ")";
  }
  return PlainText(step.message.empty() ? step.result : step.message);
}

// What became of the row of a box that did not finish.
std::string RowFate(const BoxRecord& record) {
  // Without a row there is no key to report, so the line ends after the failure or interruption.
  if (!record.values) return {};
  const std::string key = PlainText(record.values->key);
  return record.values->spent ? "; " + key + " is spent"
                              : "; " + key + " was not sent and goes to the next box";
}

}  // namespace

std::string ShortBoxName(const std::string& path) {
  return PlainText(DeviceDisplayName(path));
}

std::string SummaryLine(const BoxRecord& record) {
  std::string line = ShortBoxName(record.box.path) + "  ";
  if (const StepRecord* failed = record.Failure()) {
    std::string name = failed->step;
    std::replace(name.begin(), name.end(), '_', ' ');
    return line + "FAILED at " + name + ": " + FailureText(*failed) + RowFate(record);
  }
  if (record.interrupted) {
    const std::string done = DoneSteps(record);
    return line +
           (done == kNothing ? "INTERRUPTED before any change" : "INTERRUPTED after " + done) +
           RowFate(record);
  }
  line += "ok  ";
  if (record.values) line += PlainText(record.values->key) + "  ";
  return line + "(" + DoneSteps(record) + ")";
}

}  // namespace qx740::cli
