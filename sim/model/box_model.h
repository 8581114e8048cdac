#pragma once
// The simulated QX740 box: takes one request frame, carries out the command
// on its state and gives the one reply frame. No I/O and no clock; the
// program around it does the waiting and the socket work.
//
// How the box answers:
// - A request that fails the frame check (fewer than 16 bytes, wrong start
//   mark, a negative or too large packet_size, wrong checksum) gets no reply
//   at all: the box ignores what it cannot read.
// - A well-formed request with an unknown command code, or with a payload
//   whose size is wrong for its command, gets result 1 and no payload.
// - Every reply carries the request's command code; only the version text,
//   the printer description, the access-point list and the MQTT record have
//   a payload.
// - Its own result codes are those of BoxResult below.
// - While the box is away (restarting or unplugged) it answers nothing and
//   nothing changes, until ComeBack().
// Injected faults (box_fault.h): refuse skips the command; drop, corrupt,
// wrong-cmd, delay, oversize and size carry it out and spoil only the reply
// (size wins over oversize: the reply has exactly the size asked for).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/model/box_fault.h"
#include "sim/model/firmware_store.h"

namespace qx740 {

enum BoxResult : int32_t {
  kBoxOk = 0,
  kBoxBadRequest = 1,      // unknown command, or wrong payload size
  kBoxNoPrinter = 2,       // printer description asked for, no printer attached
  kBoxUploadSequence = 3,  // chunk or check without a start, gap, overlap
  kBoxUploadMismatch = 4,  // size or byte sum differ from the start record
  kBoxNoWifi = 5,          // WiFi command on a box without WiFi
};

inline constexpr const char* kDefaultVersionText = "QX740 V2.3.1 build 20261201";
inline constexpr const char* kDefaultPrinterId =
    "MFG:ACME;MDL:Inkmaster 740;CMD:PJL,PCL,URF;CLS:PRINTER;DES:ACME Inkmaster 740;";
// An oversize reply is padded with zero bytes to this length.
inline constexpr size_t kOversizeReplyBytes = 4200;

struct BoxConfig {
  BoxConfig();                         // the defaults below
  std::string versionText;             // kDefaultVersionText
  std::optional<std::string> printer;  // IEEE 1284 device ID, or none; kDefaultPrinterId
  bool wifi = true;                    // the box has a WiFi module
  std::string apList;                  // DefaultAccessPointList()
  FaultTable faults;
};

enum class AwayReason { kNone, kRestart, kUnplug };

struct BoxAnswer {
  std::optional<std::vector<uint8_t>> reply;  // nothing: no reply is sent
  int delayMs = 0;                            // send the reply this late
  AwayReason away = AwayReason::kNone;        // leave the link once the reply is sent
  std::string why;                            // why the box refused, for --verbose
};

struct IpSettings {
  int32_t dhcp = 1;
  std::string ip, mask, gw, dns;
};

struct WifiNetwork {
  std::string ssid, encryption, algorithm;
  std::string password;  // state only: never printed
};

struct MqttParams {
  std::string appid;
  std::string appkey;  // state only: never printed
  std::string serverURL, devsno;
};

class BoxModel {
 public:
  explicit BoxModel(BoxConfig config = BoxConfig());

  // One request frame in, one reply frame out, or nothing.
  std::optional<std::vector<uint8_t>> Handle(const uint8_t* request, size_t size) {
    return Exchange(request, size).reply;
  }
  // The same, with what the program must do around the reply.
  BoxAnswer Exchange(const uint8_t* request, size_t size);

  bool Away() const { return away_ != AwayReason::kNone; }
  AwayReason AwayFor() const { return away_; }
  // The box is back on the link (restart finished, plugged in again).
  void ComeBack();

  const BoxConfig& Config() const { return config_; }
  const IpSettings& Eth0() const { return eth0_; }
  const IpSettings& WifiIp() const { return wifiIp_; }
  const WifiNetwork& Wifi() const { return wifi_; }
  const std::map<std::string, MqttParams>& Mqtt() const { return mqtt_; }
  const FirmwareStore& Firmware() const { return firmware_; }

  // Everything, secrets included (the caller keeps the file private).
  // Without bytes, the firmware files lack their "base64" member.
  nlohmann::json StateJson(bool withBytes = true) const;

 private:
  struct Outcome {
    int32_t result = kBoxOk;
    std::vector<uint8_t> payload;
  };
  Outcome Carry(uint16_t cmd, const uint8_t* payload, size_t size);
  void Leave(AwayReason reason);

  BoxConfig config_;
  AwayReason away_ = AwayReason::kNone;
  IpSettings eth0_;
  IpSettings wifiIp_;
  WifiNetwork wifi_;
  std::map<std::string, MqttParams> mqtt_;
  FirmwareStore firmware_;
  std::map<uint16_t, uint64_t> requests_;  // requests answered or refused, by code
  uint64_t restarts_ = 0;
  uint64_t unplugs_ = 0;
  uint64_t unreadable_ = 0;                             // requests that failed the frame check
  std::set<std::pair<uint16_t, size_t>> unplugsFired_;  // each unplug fault fires once
};

}  // namespace qx740
