#include "sim/model/box_model.h"

#include <algorithm>
#include <cstring>

#include "protocol/frame.h"
#include "protocol/records.h"
#include "sim/model/access_points.h"
#include "support/fixed_text.h"

namespace qx740 {
namespace {

uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct FrameView {
  uint16_t cmd;
  size_t payload_size;
};

// The request's code and payload size when it is a whole, well-formed frame
// (bytes after its checksum are ignored).
std::optional<FrameView> ReadFrame(const uint8_t* p, size_t size) {
  if (size < static_cast<size_t>(head_size + kChecksumSize)) return std::nullopt;
  if ((p[0] | p[1] << 8) != kFrameStart) return std::nullopt;
  const auto payload_size = static_cast<int32_t>(GetLe32(p + 8));
  if (payload_size < 0) return std::nullopt;
  const size_t body = head_size + static_cast<size_t>(payload_size);
  if (body + kChecksumSize > size) return std::nullopt;
  if (static_cast<uint32_t>(cmd_get_crc(p, static_cast<int32_t>(body))) != GetLe32(p + body)) {
    return std::nullopt;
  }
  return FrameView{static_cast<uint16_t>(p[2] | p[3] << 8), static_cast<size_t>(payload_size)};
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

template <typename Record>
Record ReadRecord(const uint8_t* payload) {
  Record record;
  std::memcpy(&record, payload, sizeof record);
  return record;
}

template <size_t N>
std::string Text(const uint8_t (&field)[N]) {
  return GetFixedText(field, N);
}

IpSettings FromRecord(const TEth0Par& par) {
  return {par.dhcp, Text(par.ip), Text(par.mask), Text(par.gw), Text(par.dns)};
}

nlohmann::json IpJson(const IpSettings& s) {
  return {{"dhcp", s.dhcp}, {"ip", s.ip}, {"mask", s.mask}, {"gw", s.gw}, {"dns", s.dns}};
}

// Payload size that each command's request must carry; nothing for the
// upload chunk, whose size varies.
std::optional<size_t> RequestPayloadSize(uint16_t cmd) {
  switch (cmd) {
    case CMD_GET_SYSINFO:
    case CMD_GET_USBINFO:
    case CMD_RESTART:
    case CMD_WIFI_GET_AP_LIST:
    case CMD_UPLOAD_CRC:
      return 0;
    case CMD_SET_ETH0:
    case CMD_WIFI_SET_IP:
      return sizeof(TEth0Par);
    case CMD_WIFI_SET_NETWORK:
      return sizeof(TWifi_Network_Par);
    case CMD_MQTT_GET_PAR:
    case CMD_MQTT_SET_PAR:
      return sizeof(TMQTT);
    case CMD_UPLOAD_START:
      return sizeof(TFileInfo);
    default:
      return std::nullopt;
  }
}

bool KnownCommand(uint16_t cmd) {
  return RequestPayloadSize(cmd) || cmd == CMD_UPLOAD_TRAN;
}

bool PayloadSizeFits(uint16_t cmd, size_t size) {
  if (cmd == CMD_UPLOAD_TRAN) {
    return size >= sizeof(TUploadChunkHead) && size <= sizeof(TUploadChunkHead) + kMaxChunkSize;
  }
  return RequestPayloadSize(cmd) == size;
}

bool IsWifiCommand(uint16_t cmd) {
  return cmd == CMD_WIFI_GET_AP_LIST || cmd == CMD_WIFI_SET_NETWORK || cmd == CMD_WIFI_SET_IP;
}

std::vector<uint8_t> Frame(uint16_t cmd, int32_t result, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> frame(payload.size() + head_size + kChecksumSize);
  BuildFrame(frame.data(), cmd, result, payload.data(), static_cast<int32_t>(payload.size()));
  return frame;
}

}  // namespace

BoxConfig::BoxConfig()
    : version_text(kDefaultVersionText),
      printer(kDefaultPrinterId),
      ap_list(DefaultAccessPointList()) {}

BoxModel::BoxModel(BoxConfig config) : config_(std::move(config)) {
  eth0_ = {1, "192.168.1.100", "255.255.255.0", "192.168.1.1", "192.168.1.1"};
}

void BoxModel::Leave(AwayReason reason) {
  away_ = reason;
  firmware_.Abort();  // the box loses an unfinished upload when it goes away
  if (reason == AwayReason::kRestart) ++restarts_;
  if (reason == AwayReason::kUnplug) ++unplugs_;
}

void BoxModel::ComeBack() {
  away_ = AwayReason::kNone;
}

BoxAnswer BoxModel::Exchange(const uint8_t* request, size_t size) {
  BoxAnswer answer;
  if (Away()) return answer;

  const auto view = ReadFrame(request, size);
  if (!view) {
    ++unreadable_;
    return answer;
  }
  const uint16_t cmd = view->cmd;
  const size_t payload_size = view->payload_size;
  const uint8_t* payload = request + head_size;

  const auto faults = config_.faults.find(cmd);
  const std::vector<Fault> none;
  const std::vector<Fault>& active = faults == config_.faults.end() ? none : faults->second;

  for (size_t i = 0; i < active.size(); ++i) {
    const Fault& fault = active[i];
    if (fault.kind != FaultKind::kUnplugAfter) continue;
    if (requests_[cmd] == static_cast<uint64_t>(fault.arg) &&
        unplugs_fired_.insert({cmd, i}).second) {
      Leave(AwayReason::kUnplug);
      answer.away = AwayReason::kUnplug;
      return answer;
    }
  }
  ++requests_[cmd];

  Outcome outcome;
  const Fault* refusal = nullptr;
  for (const auto& fault : active) {
    if (fault.kind == FaultKind::kRefuse) refusal = &fault;
  }
  if (refusal != nullptr) {
    outcome.result = refusal->arg;
  } else {
    outcome = Carry(cmd, payload, payload_size);
    if (cmd == CMD_RESTART && outcome.result == kBoxOk) answer.away = AwayReason::kRestart;
  }

  uint16_t reply_cmd = cmd;
  bool drop = false, corrupt = false;
  std::optional<size_t> exact_size;
  for (const auto& fault : active) {
    switch (fault.kind) {
      case FaultKind::kDrop:
        drop = true;
        break;
      case FaultKind::kCorrupt:
        corrupt = true;
        break;
      case FaultKind::kWrongCmd:
        reply_cmd = static_cast<uint16_t>(cmd + 1);
        break;
      case FaultKind::kDelay:
        answer.delay_ms += fault.arg;
        break;
      case FaultKind::kOversize:
        if (outcome.payload.size() + head_size + kChecksumSize < kOversizeReplyBytes) {
          outcome.payload.resize(kOversizeReplyBytes - head_size - kChecksumSize, 0);
        }
        break;
      case FaultKind::kSize:
        exact_size = static_cast<size_t>(fault.arg);
        break;
      default:
        break;
    }
  }
  if (answer.away == AwayReason::kRestart) Leave(AwayReason::kRestart);
  if (drop) return answer;
  // Padded with zero bytes or cut, so that the whole frame has exactly the
  // size asked for and still checks.
  constexpr size_t kBare = head_size + kChecksumSize;
  if (exact_size) outcome.payload.resize(std::max(*exact_size, kBare) - kBare, 0);

  std::vector<uint8_t> frame = Frame(reply_cmd, outcome.result, outcome.payload);
  if (corrupt) frame[frame.size() - kChecksumSize] ^= 0x01;
  answer.reply = std::move(frame);
  return answer;
}

BoxModel::Outcome BoxModel::Carry(uint16_t cmd, const uint8_t* payload, size_t size) {
  if (!KnownCommand(cmd) || !PayloadSizeFits(cmd, size)) return {kBoxBadRequest, {}};
  if (IsWifiCommand(cmd) && !config_.wifi) return {kBoxNoWifi, {}};

  switch (cmd) {
    case CMD_GET_SYSINFO:
      return {kBoxOk, Bytes(config_.version_text)};
    case CMD_GET_USBINFO:
      if (!config_.printer) return {kBoxNoPrinter, {}};
      return {kBoxOk, Bytes(*config_.printer)};
    case CMD_RESTART:
      return {kBoxOk, {}};
    case CMD_SET_ETH0:
      eth0_ = FromRecord(ReadRecord<TEth0Par>(payload));
      return {kBoxOk, {}};
    case CMD_WIFI_GET_AP_LIST:
      return {kBoxOk, Bytes(config_.ap_list)};
    case CMD_WIFI_SET_NETWORK: {
      const auto par = ReadRecord<TWifi_Network_Par>(payload);
      wifi_ = {Text(par.ssid), Text(par.encryption), Text(par.algorithm), Text(par.password)};
      return {kBoxOk, {}};
    }
    case CMD_WIFI_SET_IP:
      wifi_ip_ = FromRecord(ReadRecord<TWifi_Network_IP>(payload));
      return {kBoxOk, {}};
    case CMD_MQTT_GET_PAR: {
      const auto asked = ReadRecord<TMQTT>(payload);
      TMQTT reply{};
      std::memcpy(reply.cfgfile, asked.cfgfile, sizeof reply.cfgfile);
      const auto found = mqtt_.find(Text(asked.cfgfile));
      if (found != mqtt_.end()) {
        // Stored texts came out of fields of the same widths, so they fit.
        PutFixedText(reply.appid, sizeof reply.appid, found->second.appid);
        PutFixedText(reply.appkey, sizeof reply.appkey, found->second.appkey);
        PutFixedText(reply.serverURL, sizeof reply.serverURL, found->second.serverURL);
        PutFixedText(reply.devsno, sizeof reply.devsno, found->second.devsno);
      }
      const auto* bytes = reinterpret_cast<const uint8_t*>(&reply);
      return {kBoxOk, {bytes, bytes + sizeof reply}};
    }
    case CMD_MQTT_SET_PAR: {
      const auto par = ReadRecord<TMQTT>(payload);
      mqtt_[Text(par.cfgfile)] = {Text(par.appid), Text(par.appkey), Text(par.serverURL),
                                  Text(par.devsno)};
      return {kBoxOk, {}};
    }
    case CMD_UPLOAD_START:
      return {firmware_.Start(ReadRecord<TFileInfo>(payload)), {}};
    case CMD_UPLOAD_TRAN: {
      const auto addr = static_cast<int32_t>(GetLe32(payload));
      return {firmware_.Chunk(addr, payload + sizeof(TUploadChunkHead),
                              size - sizeof(TUploadChunkHead)),
              {}};
    }
    case CMD_UPLOAD_CRC:
      return {firmware_.Check(), {}};
    default:
      return {kBoxBadRequest, {}};
  }
}

nlohmann::json BoxModel::StateJson(bool with_bytes) const {
  nlohmann::json state;
  state["version"] = config_.version_text;
  state["printer"] = config_.printer ? nlohmann::json(*config_.printer) : nlohmann::json(nullptr);
  state["wifi_module"] = config_.wifi;
  state["away"] = away_ == AwayReason::kNone      ? nlohmann::json(nullptr)
                  : away_ == AwayReason::kRestart ? nlohmann::json("restart")
                                                  : nlohmann::json("unplug");
  state["restarts"] = restarts_;
  state["unplugs"] = unplugs_;
  state["unreadable_requests"] = unreadable_;
  nlohmann::json requests = nlohmann::json::object();
  for (const auto& [cmd, count] : requests_)
    requests[std::to_string(cmd)] = count;
  state["requests"] = requests;
  state["eth0"] = IpJson(eth0_);
  state["wifi_ip"] = IpJson(wifi_ip_);
  state["wifi_network"] = {{"ssid", wifi_.ssid},
                           {"encryption", wifi_.encryption},
                           {"algorithm", wifi_.algorithm},
                           {"password", wifi_.password}};
  nlohmann::json mqtt = nlohmann::json::object();
  for (const auto& [cfgfile, par] : mqtt_) {
    mqtt[cfgfile] = {{"appid", par.appid},
                     {"appkey", par.appkey},
                     {"serverURL", par.serverURL},
                     {"devsno", par.devsno}};
  }
  state["mqtt"] = mqtt;
  state["firmware"] = firmware_.StateJson(with_bytes);
  return state;
}

}  // namespace qx740
