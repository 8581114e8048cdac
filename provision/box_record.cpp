/*
 * Turns a box attempt into its line of the JSON report. ToJson lays out the record, masking row
 * fields through FieldsJson and judging success through Ok, and ReportLine makes one printable
 * line of the result. UtcNow and HostName ask the system for the time and the machine's name.
 */
#include "provision/box_record.h"

#include <unistd.h>

#include <ctime>

#include "support/shown_bytes.h"

namespace qx740::provision {

bool BoxRecord::Ok() const {
  return !interrupted && Failure() == nullptr;
}

// The pointer leads into steps, so it holds only until that vector changes.
const StepRecord* BoxRecord::Failure() const {
  for (const auto& step : steps) {
    if (!step.Ok()) return &step;
  }
  return nullptr;
}

// Matches any part of the name, in lower case: wifi_password and app_key are masked, and so would
// be keyboard.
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

std::string HostName() {
  char name[256] = {};
  // The last byte is never offered to the call, so even a cut name ends in a zero.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

nlohmann::json FieldsJson(const RowFields& fields) {
  nlohmann::json out = nlohmann::json::object();
  // A name that occurs twice keeps its last value.
  for (const auto& [name, value] : fields)
    out[name] = IsSecretField(name) ? "**" : value;
  return out;
}

namespace {

nlohmann::json Optional(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json ToJson(const BoxRecord& record) {
  using nlohmann::json;
  json out = {{"box", record.number}, {"time", record.time}, {"device", record.box.path}};
  // An empty serial or station is written as null, not as an empty text.
  out["serial"] = record.box.serial.empty() ? json(nullptr) : json(record.box.serial);
  out["station"] = record.station.empty() ? json(nullptr) : json(record.station);
  out["held_sn"] = Optional(record.box.heldSn);
  out["version_before"] = Optional(record.box.version);
  out["version_after"] = Optional(record.versionAfter);
  if (record.values) {
    out["values"] = {{"key", record.values->key},
                     {"file", record.values->file},
                     {"line", record.values->line},
                     {"fields", FieldsJson(record.values->fields)},
                     {"spent", record.values->spent}};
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

std::string ReportLine(const nlohmann::json& record) {
  // Indent -1 keeps the JSON on one line, and bytes that are not UTF-8 are replaced, where dump
  // would otherwise throw.
  return EscapeUnsafeInJson(record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) +
         "\n";
}

}  // namespace qx740::provision
