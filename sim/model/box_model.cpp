#include "sim/model/box_model.h"

#include <algorithm>
#include <cstring>

#include "protocol/catalogue.h"
#include "protocol/frame.h"
#include "protocol/record_layout.h"
#include "protocol/records.h"
#include "sim/model/access_points.h"
#include "support/fixed_text.h"

namespace qx740 {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Copies instead of casting, as a payload inside a frame need not be aligned for the record. The
// payload must hold at least sizeof(Record) bytes, so Carry checks the size first.
template <typename Record>
Record ReadRecord(const uint8_t* payload) {
  Record record;
  std::memcpy(&record, payload, sizeof record);
  return record;
}

// The text of a request record's field, read as its description says.
std::string Text(const RecordLayout& layout, std::string_view member, const uint8_t* payload) {
  return ReadFieldText(FieldOf(layout, member), payload);
}

IpSettings AddressFrom(const uint8_t* payload) {
  const RecordLayout& a = kAddressLayout;
  return {ReadFieldInteger(FieldOf(a, "dhcp"), payload), Text(a, "ip", payload),
          Text(a, "mask", payload), Text(a, "gw", payload), Text(a, "dns", payload)};
}

// The state is built member by member, each in its place: a braced list
// builds every pair as a two-element array first, twice the allocations.
nlohmann::json IpJson(const IpSettings& s) {
  nlohmann::json ip;
  ip["dhcp"] = s.dhcp;
  ip["ip"] = s.ip;
  ip["mask"] = s.mask;
  ip["gw"] = s.gw;
  ip["dns"] = s.dns;
  return ip;
}

std::vector<uint8_t> Frame(uint16_t cmd, int32_t result, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> frame(payload.size() + head_size + kChecksumSize);
  BuildFrame(frame.data(), cmd, result, payload.data(), static_cast<int32_t>(payload.size()));
  return frame;
}

}  // namespace

BoxConfig::BoxConfig()
    : versionText(kDefaultVersionText),
      printer(kDefaultPrinterId),
      apList(DefaultAccessPointList()) {}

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

  const auto parsed = ParseFrame(request, size);
  if (!parsed) {
    ++unreadable_;
    return answer;
  }
  const uint16_t cmd = parsed->cmd;
  const size_t payloadSize = parsed->payloadSize;
  const uint8_t* payload = parsed->payload;

  const auto faults = config_.faults.find(cmd);
  const std::vector<Fault> none;
  const std::vector<Fault>& active = faults == config_.faults.end() ? none : faults->second;

  for (size_t i = 0; i < active.size(); ++i) {
    const Fault& fault = active[i];
    if (fault.kind != FaultKind::kUnplugAfter) continue;
    if (requests_[cmd] == static_cast<uint64_t>(fault.arg) &&
        unplugsFired_.insert({cmd, i}).second) {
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
    outcome = Carry(cmd, payload, payloadSize);
    if (cmd == CMD_RESTART && outcome.result == kBoxOk) answer.away = AwayReason::kRestart;
    // The code alone does not tell a gap from a file too large.
    const bool upload = cmd == CMD_UPLOAD_START || cmd == CMD_UPLOAD_TRAN || cmd == CMD_UPLOAD_CRC;
    if (upload && outcome.result != kBoxOk) answer.why = firmware_.Refusal();
  }

  uint16_t replyCmd = cmd;
  bool drop = false, corrupt = false;
  std::optional<size_t> exactSize;
  for (const auto& fault : active) {
    switch (fault.kind) {
      case FaultKind::kDrop:
        drop = true;
        break;
      case FaultKind::kCorrupt:
        corrupt = true;
        break;
      case FaultKind::kWrongCmd:
        replyCmd = static_cast<uint16_t>(cmd + 1);
        break;
      case FaultKind::kDelay:
        answer.delayMs += fault.arg;
        break;
      case FaultKind::kOversize:
        if (outcome.payload.size() + head_size + kChecksumSize < kOversizeReplyBytes) {
          outcome.payload.resize(kOversizeReplyBytes - head_size - kChecksumSize, 0);
        }
        break;
      case FaultKind::kSize:
        exactSize = static_cast<size_t>(fault.arg);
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
  if (exactSize) outcome.payload.resize(std::max(*exactSize, kBare) - kBare, 0);

  std::vector<uint8_t> frame = Frame(replyCmd, outcome.result, outcome.payload);
  if (corrupt) frame[frame.size() - kChecksumSize] ^= 0x01;
  answer.reply = std::move(frame);
  return answer;
}

BoxModel::Outcome BoxModel::Carry(uint16_t cmd, const uint8_t* payload, size_t size) {
  const CommandEntry* entry = FindCommand(cmd);
  if (entry == nullptr || !RequestSizeFits(*entry, size)) return {kBoxBadRequest, {}};
  if (entry->needsWifi && !config_.wifi) return {kBoxNoWifi, {}};

  switch (cmd) {
    case CMD_GET_SYSINFO:
      return {kBoxOk, Bytes(config_.versionText)};
    case CMD_GET_USBINFO:
      if (!config_.printer) return {kBoxNoPrinter, {}};
      return {kBoxOk, Bytes(*config_.printer)};
    case CMD_RESTART:
      return {kBoxOk, {}};
    case CMD_SET_ETH0:
      eth0_ = AddressFrom(payload);
      return {kBoxOk, {}};
    case CMD_WIFI_GET_AP_LIST:
      return {kBoxOk, Bytes(config_.apList)};
    case CMD_WIFI_SET_NETWORK: {
      const RecordLayout& w = kWifiNetworkLayout;
      wifi_ = {Text(w, "ssid", payload), Text(w, "encryption", payload),
               Text(w, "algorithm", payload), Text(w, "password", payload)};
      return {kBoxOk, {}};
    }
    case CMD_WIFI_SET_IP:
      wifiIp_ = AddressFrom(payload);
      return {kBoxOk, {}};
    case CMD_MQTT_GET_PAR: {
      // The reply is the request's record, its cfgfile as asked, with the
      // stored texts (which came out of fields of the same widths) put in.
      std::vector<uint8_t> reply(payload, payload + sizeof(TMQTT));
      const auto found = mqtt_.find(Text(kRemoteParamsLayout, "cfgfile", payload));
      const MqttParams none;
      const MqttParams& stored = found != mqtt_.end() ? found->second : none;
      for (const auto& [member, text] : {std::pair{"appid", &stored.appid},
                                         {"appkey", &stored.appkey},
                                         {"serverURL", &stored.serverURL},
                                         {"devsno", &stored.devsno}}) {
        const RecordField& field = FieldOf(kRemoteParamsLayout, member);
        PutFixedText(reply.data() + field.offset, field.width, *text);
      }
      return {kBoxOk, std::move(reply)};
    }
    case CMD_MQTT_SET_PAR: {
      const RecordLayout& m = kRemoteParamsLayout;
      mqtt_[Text(m, "cfgfile", payload)] = {Text(m, "appid", payload), Text(m, "appkey", payload),
                                            Text(m, "serverURL", payload),
                                            Text(m, "devsno", payload)};
      return {kBoxOk, {}};
    }
    case CMD_UPLOAD_START:
      return {firmware_.Start(ReadRecord<TFileInfo>(payload)), {}};
    case CMD_UPLOAD_TRAN: {
      const int32_t addr = ReadFieldInteger(FieldOf(kChunkHeadLayout, "addr"), payload);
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

nlohmann::json BoxModel::StateJson(bool withBytes) const {
  nlohmann::json state;
  state["version"] = config_.versionText;
  state["printer"] = config_.printer ? nlohmann::json(*config_.printer) : nlohmann::json(nullptr);
  state["wifi_module"] = config_.wifi;
  state["away"] = away_ == AwayReason::kNone      ? nlohmann::json(nullptr)
                  : away_ == AwayReason::kRestart ? nlohmann::json("restart")
                                                  : nlohmann::json("unplug");
  state["restarts"] = restarts_;
  state["unplugs"] = unplugs_;
  state["unreadable_requests"] = unreadable_;
  auto& requests = state["requests"] = nlohmann::json::object();
  for (const auto& [cmd, count] : requests_)
    requests[std::to_string(cmd)] = count;
  state["eth0"] = IpJson(eth0_);
  state["wifi_ip"] = IpJson(wifiIp_);
  auto& network = state["wifi_network"];
  network["ssid"] = wifi_.ssid;
  network["encryption"] = wifi_.encryption;
  network["algorithm"] = wifi_.algorithm;
  network["password"] = wifi_.password;
  auto& mqtt = state["mqtt"] = nlohmann::json::object();
  for (const auto& [cfgfile, par] : mqtt_) {
    auto& entry = mqtt[cfgfile];
    entry["appid"] = par.appid;
    entry["appkey"] = par.appkey;
    entry["serverURL"] = par.serverURL;
    entry["devsno"] = par.devsno;
  }
  state["firmware"] = firmware_.StateJson(withBytes);
  return state;
}

}  // namespace qx740
