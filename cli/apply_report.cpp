/*
 * Turns the outcome of one box's steps into a JSON line and a terminal line, and reads earlier
 * JSON lines back to learn which CSV rows are spent. ToJson takes its verdict from Ok, and
 * SummaryLine from Failure and the interrupted flag, so both outputs agree. ToJson writes a row's
 * hash and consumed flag, Append puts the record at the end of the report, and ReadUsedRows
 * collects those hashes in a later run, so the key names written and read here must match. Append
 * relies on a successful Open before it.
 */
#include "cli/apply_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

#include "cli/output.h"
#include "support/shown_text.h"
#include "support/whole_file.h"

namespace qx740::cli {
namespace {

// A line per box of a few hundred bytes: room for far more boxes than any
// batch, and a bound on what a wrong path (a device, a huge file) costs.
constexpr size_t kLargestReport = size_t{256} << 20;

// Keeps what follows the last '#', so "x#SIM0002" is shown as "SIM0002"; a path without one is
// shown whole.
std::string ShortName(const std::string& path) {
  const size_t hash = path.rfind('#');
  return PlainText(hash == std::string::npos ? path : path.substr(hash + 1));
}

std::string FieldValue(const RowUse& row, const std::string& name) {
  for (const auto& [key, value] : row.fields) {
    if (key == name) return value;
  }
  return {};
}

// "firmware 2 files, wired, wifi join, remote, restart": the steps that ran.
std::string DoneSteps(const BoxRecord& record) {
  std::string text;
  // Firmware steps, one per file, are counted and reported as a single entry at the front; the
  // others keep the order in which they ran. Results are not looked at, since SummaryLine calls
  // this only when no step failed.
  int files = 0;
  for (const auto& step : record.steps) {
    if (step.step == "firmware") ++files;
  }
  const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (files > 0) add("firmware " + std::to_string(files) + (files == 1 ? " file" : " files"));
  for (const auto& step : record.steps) {
    if (step.step == "version" || step.step == "firmware") continue;
    std::string name = step.step;
    std::replace(name.begin(), name.end(), '_', ' ');
    add(name);
  }
  return text.empty() ? "nothing to change" : text;
}

std::string FailureText(const StepRecord& step) {
  if (step.result == kStepRefused) {
    return "the box refused (code " + std::to_string(step.code) + ")";
  }
  return PlainText(step.message.empty() ? step.result : step.message);
}

}  // namespace

bool BoxRecord::Ok() const {
  return !interrupted && Failure() == nullptr;
}

// The pointer leads into steps, so it holds only until that vector changes or the record goes
// away.
const StepRecord* BoxRecord::Failure() const {
  for (const auto& step : steps) {
    if (!step.Ok()) return &step;
  }
  return nullptr;
}

std::string RowHash(const std::vector<std::pair<std::string, std::string>>& fields) {
  uint64_t hash = 0xcbf29ce484222325ull;
  // Each text with its length before it, so that ("ab", "c") and ("a", "bc")
  // differ.
  const auto mix = [&hash](const std::string& text) {
    // The length prefix turns the two pairs above into "2:ab1:c" and "1:a2:bc". Unsigned char
    // matters: a sign-extended byte from 0x80 up would also flip the hash's high bits. Hashes
    // already in a report match only while this mixing stays as it is.
    for (const unsigned char c : std::to_string(text.size()) + ":" + text) {
      hash ^= c;
      hash *= 0x100000001b3ull;
    }
  };
  // The columns' order does not matter: the same values are the same row.
  auto sorted = fields;
  std::sort(sorted.begin(), sorted.end());
  for (const auto& [name, value] : sorted) {
    mix(name);
    mix(value);
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  return text;
}

bool IsSecretField(const std::string& name) {
  return name.find("password") != std::string::npos || name.find("key") != std::string::npos;
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

nlohmann::json ToJson(const BoxRecord& record) {
  using nlohmann::json;
  json out = {{"time", record.time}, {"device", record.device}};
  out["version_before"] = record.versionBefore ? json(*record.versionBefore) : json(nullptr);
  out["version_after"] = record.versionAfter ? json(*record.versionAfter) : json(nullptr);
  if (record.values) {
    json fields = json::object();
    for (const auto& [name, value] : record.values->fields) {
      fields[name] = IsSecretField(name) ? "**" : value;
    }
    // The hash comes from the record and is not made from the masked fields, so hiding a secret
    // does not stop ReadUsedRows from recognising the row.
    out["values"] = {{"file", record.values->file},
                     {"line", record.values->line},
                     {"fields", fields},
                     {"hash", record.values->hash},
                     {"consumed", record.values->consumed}};
  } else {
    out["values"] = nullptr;
  }
  json steps = json::array();
  for (const auto& step : record.steps) {
    json entry = {{"step", step.step}, {"result", step.result}, {"code", step.code}};
    if (!step.file.empty()) entry["file"] = step.file;
    if (!step.message.empty()) entry["message"] = step.message;
    steps.push_back(entry);
  }
  out["steps"] = steps;
  if (record.interrupted) out["interrupted"] = true;
  out["ok"] = record.Ok();
  return out;
}

std::string SummaryLine(const BoxRecord& record) {
  std::string line = ShortName(record.device) + "  ";
  if (const StepRecord* failed = record.Failure()) {
    std::string name = failed->step;
    std::replace(name.begin(), name.end(), '_', ' ');
    return line + "FAILED at " + name + ": " + FailureText(*failed);
  }
  if (record.interrupted) return line + "INTERRUPTED after " + DoneSteps(record);
  line += "ok  ";
  if (record.values) {
    const std::string sn = FieldValue(*record.values, "device_sn");
    if (!sn.empty()) line += "sn=" + PlainText(sn) + "  ";
  }
  return line + "(" + DoneSteps(record) + ")";
}

std::set<std::string> ReadUsedRows(const std::string& reportPath,
                                   std::vector<InputProblem>& problems) {
  std::set<std::string> used;
  std::string bytes;
  const WholeFileResult read = ReadWholeFile(reportPath, {kLargestReport}, bytes);
  if (!read.Read()) {
    // No report yet means no used rows. Any other read failure is a problem, since an empty set
    // would make spent rows look free.
    if (read.problem != WholeFileProblem::kMissing) {
      problems.push_back(
          {reportPath, 0, "cannot be read: " + WholeFileReason(read, kLargestReport)});
    }
    return used;
  }
  std::istringstream in(std::move(bytes));
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    if (text.empty()) continue;
    const auto record = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // A failed parse gives a discarded value, which is not an object, so broken JSON and foreign
    // JSON both end up here.
    if (!record.is_object() || !record.contains("steps")) {
      problems.push_back({reportPath, line,
                          "not a box record; the report is the record of used CSV rows, so "
                          "mend or remove the line"});
      continue;
    }
    const auto values = record.find("values");
    if (values == record.end() || !values->is_object()) continue;
    const auto consumed = values->find("consumed");
    const auto hash = values->find("hash");
    // A box that failed before its first settings step leaves consumed false, so its row stays
    // free for another box.
    if (consumed == values->end() || *consumed != true) continue;
    if (hash != values->end() && hash->is_string()) used.insert(hash->get<std::string>());
  }
  return used;
}

ReportFile::~ReportFile() {
  if (fd_ >= 0) close(fd_);
}

bool ReportFile::Open(const std::string& path, std::string& why) {
  // O_APPEND puts each write at the current end of the file, and O_NOFOLLOW refuses a path whose
  // last part is a symbolic link. The 0600 mode applies only when the file is created; an existing
  // report keeps its own.
  fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) why = std::strerror(errno);
  return fd_ >= 0;
}

bool ReportFile::Append(const BoxRecord& record, std::string& why) {
  // An indent of -1 keeps the record on one line, and JSON escapes line breaks inside texts, so
  // ReadUsedRows can split at newlines. The replace handler puts a substitute character for
  // invalid UTF-8, where the default would throw and lose the record.
  const std::string line = EscapeUnsafeInJson(ToJson(record).dump(
                               -1, ' ', false, nlohmann::json::error_handler_t::replace)) +
                           "\n";
  const ssize_t written = write(fd_, line.data(), line.size());
  if (written == static_cast<ssize_t>(line.size())) return true;
  // errno says something only when write returned -1; a partial write does not set it.
  why = written < 0 ? std::strerror(errno) : "short write";
  return false;
}

}  // namespace qx740::cli
