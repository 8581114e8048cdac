#pragma once
// The record of `qx740ctl apply`: one JSON line per box, appended to the
// report file, and one summary line per box on the terminal. The report is
// also the memory of which CSV rows were used: a row whose values a box
// received is never given to another box, in this run or a later one.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/apply_profile.h"

namespace qx740::cli {

// What one step did: "ok", "refused" (the box answered with its own code)
// or "no reply" (none within the read limit, the box gone, a broken reply).
struct StepRecord {
  std::string step;     // version, firmware, wired, wifi_join, wifi_address, remote, restart
  std::string file;     // firmware only: the file's path
  std::string result;   // ok, refused, no reply, not sent
  int32_t code = 0;     // the box's code (refused), -1 (no reply), 0 (ok)
  std::string message;  // why, when it failed
  bool Ok() const { return result == "ok"; }
};

inline constexpr const char* kStepOk = "ok";
inline constexpr const char* kStepRefused = "refused";
inline constexpr const char* kStepNoReply = "no reply";

// The CSV row a box was given.
struct RowUse {
  std::string file;  // the CSV as given on the command line
  int line = 0;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string hash;       // RowHash of fields
  bool consumed = false;  // a settings step carrying the row's values was sent
};

struct BoxRecord {
  std::string time;  // ISO-8601 UTC
  std::string device;
  std::optional<std::string> versionBefore, versionAfter;
  std::optional<RowUse> values;
  std::vector<StepRecord> steps;
  bool interrupted = false;  // Ctrl+C came between two of its steps
  bool Ok() const;
  // The first failed step, if any.
  const StepRecord* Failure() const;
};

// The row's identity in the report: a hash of its column names and values
// (64-bit FNV-1a, hex). The same values count as the same row whatever the
// CSV's name, the row's line or the columns' order, so a moved or re-sorted
// CSV never hands an SN out twice.
std::string RowHash(const std::vector<std::pair<std::string, std::string>>& fields);

// Fields whose values are secrets are written as "**" wherever a row is shown.
bool IsSecretField(const std::string& name);

std::string UtcNow();

nlohmann::json ToJson(const BoxRecord& record);

// "SIM0002  ok  sn=QX-0002  (firmware 2 files, wired, wifi join, remote, restart)" or
// "SIM0003  FAILED at remote: the box refused (code -3)".
std::string SummaryLine(const BoxRecord& record);

// The hashes of the rows that boxes received, from an existing report (none
// when the file does not exist). A line that is not a box record is a
// problem: the record of used rows must not be guessed.
std::set<std::string> ReadUsedRows(const std::string& reportPath,
                                   std::vector<InputProblem>& problems);

// The report file, opened for appending (created 0600) before any box is
// touched; each record is written with one write().
class ReportFile {
 public:
  ReportFile() = default;
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // False (and why) when it cannot be opened.
  bool Open(const std::string& path, std::string& why);
  bool IsOpen() const { return fd_ >= 0; }
  // False (and why) when the line was not written whole.
  bool Append(const BoxRecord& record, std::string& why);

 private:
  int fd_ = -1;
};

}  // namespace qx740::cli
