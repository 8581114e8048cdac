#pragma once
// The box's commands in one table: for each code, the request record it
// takes (whose description says which fields are secret), what its reply
// carries, and whether the box works before it answers. The command routines, the box
// model, the frame dumps of --verbose and the fuzzers all read it here, so a
// new command is added once.

#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/frame.h"
#include "protocol/record_layout.h"
#include "protocol/records.h"

namespace qx740 {

// What a successful reply carries besides the result code.
enum class ReplyKind {
  kNothing,
  kText,    // a text: the version, the printer description, the access-point list
  kRecord,  // a record of the request's own layout (the remote-printing parameters)
};

struct CommandEntry {
  uint16_t code;
  const char* name;  // in the frame dumps of --verbose and the simulator's log
  // The request's payload record, kNoRecord for none. Its secret fields are
  // masked in dumps and wiped after the exchange, also in a reply of kind
  // kRecord.
  const RecordLayout* record;  // never null
  // At most this many bytes may follow the record (an upload chunk's bytes
  // behind its head).
  size_t requestTail;
  ReplyKind reply;
  bool needsWifi;  // served by the box's WiFi module
  bool boxWorks;   // the box does real work before it answers (long reply limit)
};

// clang-format off
inline constexpr CommandEntry kCommands[] = {
  // code                  name               record                 tail           reply                 wifi   works
  {CMD_GET_SYSINFO,      "get-sysinfo",      &kNoRecord,            0,             ReplyKind::kText,    false, false},
  {CMD_GET_USBINFO,      "get-usbinfo",      &kNoRecord,            0,             ReplyKind::kText,    false, false},
  {CMD_RESTART,          "restart",          &kNoRecord,            0,             ReplyKind::kNothing, false, false},
  {CMD_SET_ETH0,         "set-eth0",         &kAddressLayout,       0,             ReplyKind::kNothing, false, true},
  {CMD_WIFI_GET_AP_LIST, "wifi-get-ap-list", &kNoRecord,            0,             ReplyKind::kText,    true,  true},
  {CMD_WIFI_SET_NETWORK, "wifi-set-network", &kWifiNetworkLayout,   0,             ReplyKind::kNothing, true,  true},
  {CMD_WIFI_SET_IP,      "wifi-set-ip",      &kAddressLayout,       0,             ReplyKind::kNothing, true,  true},
  {CMD_MQTT_GET_PAR,     "mqtt-get-par",     &kRemoteParamsLayout,  0,             ReplyKind::kRecord,  false, false},
  {CMD_MQTT_SET_PAR,     "mqtt-set-par",     &kRemoteParamsLayout,  0,             ReplyKind::kNothing, false, true},
  {CMD_UPLOAD_START,     "upload-start",     &kFileInfoLayout,      0,             ReplyKind::kNothing, false, false},
  {CMD_UPLOAD_TRAN,      "upload-tran",      &kChunkHeadLayout,     kMaxChunkSize, ReplyKind::kNothing, false, false},
  {CMD_UPLOAD_CRC,       "upload-crc",       &kNoRecord,            0,             ReplyKind::kNothing, false, true},
};
// clang-format on

// The entry of code, or nullptr for a code the box does not know.
constexpr const CommandEntry* FindCommand(uint16_t code) {
  for (const CommandEntry& entry : kCommands) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// The bytes of the request's record (0 without one).
constexpr size_t RequestSize(const CommandEntry& entry) {
  return entry.record->size;
}

// True when a request payload of size bytes suits the command.
constexpr bool RequestSizeFits(const CommandEntry& entry, size_t size) {
  return size >= RequestSize(entry) && size - RequestSize(entry) <= entry.requestTail;
}

constexpr bool HasSecret(const RecordLayout* layout) {
  for (const RecordField& field : layout->fields) {
    if (field.secret) return true;
  }
  return false;
}

constexpr bool CarriesSecret(uint16_t code) {
  const CommandEntry* entry = FindCommand(code);
  return entry != nullptr && HasSecret(entry->record);
}

// Every request fits the request buffer.
static_assert([] {
  for (const CommandEntry& entry : kCommands) {
    if (RequestSize(entry) + entry.requestTail > static_cast<size_t>(kMaxRequestPayload))
      return false;
  }
  return true;
}());

}  // namespace qx740
