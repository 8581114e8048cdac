#pragma once
// The box's commands in one table: for each code, the request payload it
// takes, what its reply carries, which field of its record is secret, and
// whether the box works before it answers. The command routines, the box
// model, the frame dumps of --verbose and the fuzzers all read it here, so a
// new command is added once.

#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/frame.h"
#include "protocol/records.h"

namespace qx740 {

// What a successful reply carries besides the result code.
enum class ReplyKind {
  kNothing,
  kText,    // a text: the version, the printer description, the access-point list
  kRecord,  // a record of the request's own layout (the remote-printing parameters)
};

// A span of bytes within a payload; width 0 for none.
struct PayloadField {
  size_t offset = 0;
  size_t width = 0;
};

struct CommandEntry {
  uint16_t code;
  const char* name;
  // A request's payload: exactly request_size bytes, followed by at most
  // request_tail more (the bytes of an upload chunk behind its head).
  size_t request_size;
  size_t request_tail;
  ReplyKind reply;
  // The secret field (WiFi password, app key), the same in the request's
  // record and in a record the reply carries.
  PayloadField secret;
  bool needs_wifi;  // served by the box's WiFi module
  bool box_works;   // the box does real work before it answers (long reply limit)
};

namespace catalogue_detail {
inline constexpr PayloadField kNoSecret{};
inline constexpr PayloadField kWifiPassword{offsetof(TWifi_Network_Par, password),
                                            sizeof(TWifi_Network_Par::password)};
inline constexpr PayloadField kAppKey{offsetof(TMQTT, appkey), sizeof(TMQTT::appkey)};
}  // namespace catalogue_detail

// clang-format off
inline constexpr CommandEntry kCommands[] = {
  // code                  name               request size              tail           reply                 secret                            wifi   works
  {CMD_GET_SYSINFO,      "get-sysinfo",      0,                         0,             ReplyKind::kText,    catalogue_detail::kNoSecret,     false, false},
  {CMD_GET_USBINFO,      "get-usbinfo",      0,                         0,             ReplyKind::kText,    catalogue_detail::kNoSecret,     false, false},
  {CMD_RESTART,          "restart",          0,                         0,             ReplyKind::kNothing, catalogue_detail::kNoSecret,     false, false},
  {CMD_SET_ETH0,         "set-eth0",         sizeof(TEth0Par),          0,             ReplyKind::kNothing, catalogue_detail::kNoSecret,     false, true},
  {CMD_WIFI_GET_AP_LIST, "wifi-get-ap-list", 0,                         0,             ReplyKind::kText,    catalogue_detail::kNoSecret,     true,  true},
  {CMD_WIFI_SET_NETWORK, "wifi-set-network", sizeof(TWifi_Network_Par), 0,             ReplyKind::kNothing, catalogue_detail::kWifiPassword, true,  true},
  {CMD_WIFI_SET_IP,      "wifi-set-ip",      sizeof(TWifi_Network_IP),  0,             ReplyKind::kNothing, catalogue_detail::kNoSecret,     true,  true},
  {CMD_MQTT_GET_PAR,     "mqtt-get-par",     sizeof(TMQTT),             0,             ReplyKind::kRecord,  catalogue_detail::kAppKey,       false, false},
  {CMD_MQTT_SET_PAR,     "mqtt-set-par",     sizeof(TMQTT),             0,             ReplyKind::kNothing, catalogue_detail::kAppKey,       false, true},
  {CMD_UPLOAD_START,     "upload-start",     sizeof(TFileInfo),         0,             ReplyKind::kNothing, catalogue_detail::kNoSecret,     false, false},
  {CMD_UPLOAD_TRAN,      "upload-tran",      sizeof(TUploadChunkHead),  kMaxChunkSize, ReplyKind::kNothing, catalogue_detail::kNoSecret,     false, false},
  {CMD_UPLOAD_CRC,       "upload-crc",       0,                         0,             ReplyKind::kNothing, catalogue_detail::kNoSecret,     false, true},
};
// clang-format on

// The entry of code, or nullptr for a code the box does not know.
constexpr const CommandEntry* FindCommand(uint16_t code) {
  for (const CommandEntry& entry : kCommands) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// True when a request payload of size bytes suits the command.
constexpr bool RequestSizeFits(const CommandEntry& entry, size_t size) {
  return size >= entry.request_size && size - entry.request_size <= entry.request_tail;
}

constexpr bool CarriesSecret(uint16_t code) {
  const CommandEntry* entry = FindCommand(code);
  return entry != nullptr && entry->secret.width > 0;
}

// Every request fits the request buffer.
static_assert([] {
  for (const CommandEntry& entry : kCommands) {
    if (entry.request_size + entry.request_tail > static_cast<size_t>(kMaxRequestPayload))
      return false;
  }
  return true;
}());

}  // namespace qx740
