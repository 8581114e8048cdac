#pragma once
// What one box attempt did: who the box was, which CSV row it was given,
// each step's result. The ledger keeps one per attempt and the report file
// gets it as one JSON line.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qx740::provision {

// What one step did: "ok", "refused" (the box answered with its own code),
// "no reply" (none within the read limit, the box gone, a broken reply) or
// "not sent".
struct StepRecord {
  std::string step;     // version, firmware, wired, wifi_join, wifiAddress, remote, restart
  std::string file;     // firmware only: the file's path
  std::string result;   // ok, refused, no reply, not sent
  int32_t code = 0;     // the box's code (refused), -1 (no reply), 0 (ok)
  std::string message;  // why, when it failed
  bool Ok() const { return result == "ok"; }
};

inline constexpr const char* kStepOk = "ok";
inline constexpr const char* kStepRefused = "refused";
inline constexpr const char* kStepNoReply = "no reply";
inline constexpr const char* kStepNotSent = "not sent";

using RowFields = std::vector<std::pair<std::string, std::string>>;

// The CSV row a box was given.
struct RowUse {
  std::string key;   // the row's key: its deviceSn, else its first column
  std::string file;  // the CSV as given on the command line
  int line = 0;
  RowFields fields;
  bool spent = false;  // a step carrying the row's values may have reached the box
};

// Who a box is, read before anything is sent to it.
struct BoxIdentity {
  std::string path;
  std::string serial;                  // the USB serial-number string; virtual boxes: their name
  std::optional<std::string> version;  // the version text
  std::optional<std::string> heldSn;   // the Device SN it held (profiles with [remote])
};

struct BoxRecord {
  int64_t number = 0;   // the box's number in the ledger, counting across runs (0: none)
  std::string time;     // ISO-8601 UTC, when the box was started
  std::string station;  // the station that served it (empty: not known)
  BoxIdentity box;
  std::optional<std::string> versionAfter;
  std::optional<RowUse> values;
  std::vector<StepRecord> steps;
  bool interrupted = false;  // a signal came between two of its steps
  bool Ok() const;
  // The first failed step, if any.
  const StepRecord* Failure() const;
};

// Fields whose values are secrets are written as "**" wherever a row is shown.
bool IsSecretField(const std::string& name);

std::string UtcNow();

// This machine's host name ("localhost" when it has none).
std::string HostName();

// The report's line for an attempt.
nlohmann::json ToJson(const BoxRecord& record);

// The fields of a row as a JSON object (secret fields as "**").
nlohmann::json FieldsJson(const RowFields& fields);

// One report line: the record as JSON, with every byte that could drive a
// terminal escaped, ending in a line break.
std::string ReportLine(const nlohmann::json& record);

}  // namespace qx740::provision
