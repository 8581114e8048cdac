#include "provision/box_steps.h"

#include "protocol/command.h"
#include "protocol/records.h"
#include "protocol/secret_wipe.h"
#include "support/fixed_text.h"

namespace qx740::provision {
namespace {

// A text that does not fit its field is never cut: the step is not sent.
// The inputs were checked, so this only guards against a check missed.
template <size_t N>
bool Put(uint8_t (&field)[N], const std::string& text) {
  return PutFixedText(field, N, text);
}

StepRecord NotSent(const std::string& step, const std::string& why) {
  return {step, {}, kStepNotSent, -1, why};
}

std::string DescribeAddress(const AddressEntry& entry) {
  if (entry.dhcp) return "DHCP";
  return "ip " + entry.texts[0] + ", mask " + entry.texts[1] + ", gateway " + entry.texts[2] +
         ", dns " + entry.texts[3];
}

bool FillAddress(TWifi_Network_IP& record, const AddressEntry& entry) {
  record.dhcp = entry.dhcp ? 1 : 0;
  return Put(record.ip, entry.texts[0]) && Put(record.mask, entry.texts[1]) &&
         Put(record.gw, entry.texts[2]) && Put(record.dns, entry.texts[3]);
}

PlannedField Text(const std::string& field, const std::string& text) {
  return {field, text, std::nullopt, false};
}
PlannedField Number(const std::string& field, int64_t number) {
  return {field, {}, number, false};
}
PlannedField Secret(const std::string& field) {
  return {field, {}, std::nullopt, true};
}

std::vector<PlannedField> AddressFields(const AddressEntry& entry) {
  return {Number("dhcp", entry.dhcp ? 1 : 0), Text("ip", entry.texts[0]),
          Text("mask", entry.texts[1]), Text("gw", entry.texts[2]), Text("dns", entry.texts[3])};
}

std::string ShownSecret(const std::string& secret) {
  return secret.empty() ? "(empty)" : "**";
}
// An empty secret is shown as the empty text it is.
PlannedField SecretField(const std::string& field, const std::string& secret) {
  return secret.empty() ? Text(field, "") : Secret(field);
}

}  // namespace

std::vector<PlannedStep> PlanSteps(const Profile& profile, const Secrets& secrets) {
  std::vector<PlannedStep> plan;
  plan.push_back({"version", "read the version text", {}, {}});
  for (const auto& file : *profile.firmware) {
    uint32_t sum = 0;
    for (const uint8_t byte : file.Bytes())
      sum += byte;
    plan.push_back(
        {"firmware",
         file.name + " (" + std::to_string(file.Bytes().size()) + " bytes, from " + file.path + ")",
         "TFileInfo",
         {Text("filename", file.name),
          Number("filesize", static_cast<int64_t>(file.Bytes().size())), Number("crc", sum)}});
  }
  if (profile.wired) {
    plan.push_back(
        {"wired", DescribeAddress(*profile.wired), "TEth0Par", AddressFields(*profile.wired)});
  }
  if (profile.wifi_ssid) {
    plan.push_back(
        {"wifi_join",
         "ssid " + *profile.wifi_ssid + ", password " + ShownSecret(secrets.wifi_password),
         "TWifi_Network_Par",
         {Text("ssid", *profile.wifi_ssid), Text("encryption", ""), Text("algorithm", ""),
          SecretField("password", secrets.wifi_password)}});
  }
  if (profile.wifi_address) {
    plan.push_back({"wifi_address", DescribeAddress(*profile.wifi_address), "TWifi_Network_IP",
                    AddressFields(*profile.wifi_address)});
  }
  if (profile.remote) {
    const RemoteSettings& r = *profile.remote;
    plan.push_back({"remote",
                    "cfgfile " + r.cfgfile + ", app id " + r.app_id + ", app key " +
                        ShownSecret(secrets.app_key) + ", server url " + r.server_url + ", sn " +
                        r.device_sn,
                    "TMQTT",
                    {Text("cfgfile", r.cfgfile), Text("appid", r.app_id),
                     SecretField("appkey", secrets.app_key), Text("serverURL", r.server_url),
                     Text("devsno", r.device_sn)}});
  }
  plan.push_back({"version", "read the version text again", {}, {}});
  if (profile.restart) plan.push_back({"restart", "restart the box", {}, {}});
  return plan;
}

BoxSteps::BoxSteps(const Profile& profile, const Secrets& secrets, BoxRecord& record,
                   StepHooks hooks)
    : profile_(profile), secrets_(secrets), record_(record), hooks_(std::move(hooks)) {
  for (size_t i = 0; i < profile.firmware->size(); ++i)
    plan_.push_back({Kind::kFirmware, i});
  if (profile.wired) plan_.push_back({Kind::kWired});
  if (profile.wifi_ssid) plan_.push_back({Kind::kWifiJoin});
  if (profile.wifi_address) plan_.push_back({Kind::kWifiAddress});
  if (profile.remote) plan_.push_back({Kind::kRemote});
  plan_.push_back({Kind::kVersion});
  if (profile.restart) plan_.push_back({Kind::kRestart});
}

bool BoxSteps::Done() const {
  return next_ >= plan_.size() || record_.Failure() != nullptr || spendFailed_;
}

std::string BoxSteps::NextName() const {
  if (Done()) return {};
  switch (plan_[next_].kind) {
    case Kind::kFirmware:
      return "firmware";
    case Kind::kWired:
      return "wired";
    case Kind::kWifiJoin:
      return "wifi_join";
    case Kind::kWifiAddress:
      return "wifi_address";
    case Kind::kRemote:
      return "remote";
    case Kind::kVersion:
      return "version";
    case Kind::kRestart:
      return "restart";
  }
  return {};
}

bool BoxSteps::CarriesValues(Kind kind) {
  return kind == Kind::kWired || kind == Kind::kWifiJoin || kind == Kind::kWifiAddress ||
         kind == Kind::kRemote;
}

bool BoxSteps::Next() {
  if (Done()) return false;
  const Planned step = plan_[next_];
  // Spent is recorded before the first byte of the row's values leaves:
  // a run that dies after this point leaves the row spent, never free.
  if (CarriesValues(step.kind) && record_.values && !record_.values->spent) {
    if (!hooks_.spendRow || !hooks_.spendRow()) {
      spendFailed_ = true;
      return false;
    }
    record_.values->spent = true;
  }
  record_.steps.push_back(Run(step));
  ++next_;
  return !Done();
}

StepRecord BoxSteps::Run(const Planned& step) {
  const auto& describe = hooks_.describe;
  switch (step.kind) {
    case Kind::kFirmware:
      return hooks_.upload((*profile_.firmware)[step.file]);
    case Kind::kWired: {
      const AddressEntry& entry = *profile_.wired;
      return describe("wired", kWiredFailure,
                      cmd_set_eth0(0, entry.dhcp, entry.texts[0], entry.texts[1], entry.texts[2],
                                   entry.texts[3]));
    }
    case Kind::kWifiJoin: {
      TWifi_Network_Par record{};
      const bool fits =
          Put(record.ssid, *profile_.wifi_ssid) && Put(record.password, secrets_.wifi_password);
      StepRecord result = NotSent("wifi_join", "the SSID or password does not fit its field");
      if (fits) result = describe("wifi_join", kWifiFailure, cmd_wifi_set_network(0, record));
      WipeRecord(record);
      return result;
    }
    case Kind::kWifiAddress: {
      TWifi_Network_IP record{};
      if (!FillAddress(record, *profile_.wifi_address)) {
        return NotSent("wifi_address", "an address does not fit its field");
      }
      return describe("wifi_address", kWifiFailure, cmd_wifi_set_ip(0, record));
    }
    case Kind::kRemote: {
      const RemoteSettings& remote = *profile_.remote;
      TMQTT record{};
      const bool fits = Put(record.cfgfile, remote.cfgfile) && Put(record.appid, remote.app_id) &&
                        Put(record.appkey, secrets_.app_key) &&
                        Put(record.serverURL, remote.server_url) &&
                        Put(record.devsno, remote.device_sn);
      StepRecord result = NotSent("remote", "a remote-printing text does not fit its field");
      if (fits) result = describe("remote", kRemoteFailure, cmd_mqtt_set_par(0, record));
      WipeRecord(record);
      return result;
    }
    case Kind::kVersion: {
      std::string info;
      const int32_t result = cmd_get_sysinfo(0, info);
      if (result == 0) record_.versionAfter = info.substr(0, info.find('\0'));
      return describe("version", kVersionFailure, result);
    }
    case Kind::kRestart:
      return describe("restart", kRestartFailure, cmd_restart(0));
  }
  return NotSent("?", "unknown step");
}

}  // namespace qx740::provision
