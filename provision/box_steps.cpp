/*
 * Lays out a profile's steps twice: PlanSteps describes them for a dry run without contacting a
 * box, and BoxSteps carries them out. The constructor of BoxSteps fixes the order in plan_, next_
 * marks the step to run, and Next appends its result to the caller's record. Done reads that
 * record back, so a failed step ends the run without a flag of its own. Both lists are built from
 * the same parts of the profile, so a step added to one belongs in the other too.
 */
#include "provision/box_steps.h"

#include "protocol/command.h"
#include "protocol/record_builders.h"
#include "protocol/records.h"
#include "protocol/secret_wipe.h"

namespace qx740::provision {
namespace {

// Any result other than ok counts as a failure, so this record ends the box just as a refusal
// does.
StepRecord NotSent(const std::string& step, const std::string& why) {
  return {step, {}, kStepNotSent, -1, why};
}

std::string DescribeAddress(const AddressEntry& entry) {
  if (entry.dhcp) return "DHCP";
  return "ip " + entry.texts[0] + ", mask " + entry.texts[1] + ", gateway " + entry.texts[2] +
         ", dns " + entry.texts[3];
}

// The fields of a record as its description gives them: what the box would
// receive, secrets without their value. None when the record could not be
// built (the profile's checks refuse such texts first). An empty secret is
// shown as the empty text it is.
template <typename Record>
std::vector<PlannedField> FieldsOf(const RecordLayout& layout,
                                   const std::variant<Record, FieldProblem>& built,
                                   bool secretEmpty = false) {
  std::vector<PlannedField> fields;
  const Record* record = std::get_if<Record>(&built);
  if (record == nullptr) return fields;
  // Values are read back out of the built record's bytes by the layout, so the plan shows what the
  // fields hold after building rather than the input texts.
  const auto* bytes = reinterpret_cast<const uint8_t*>(record);
  for (const RecordField& field : layout.fields) {
    if (field.secret) {
      // Neither text nor number is filled in; the flag turns false for an empty secret, which then
      // passes as an ordinary empty text.
      fields.push_back({field.field, {}, std::nullopt, !secretEmpty});
    } else if (field.form == FieldForm::kInteger) {
      fields.push_back({field.field, {}, ReadFieldInteger(field, bytes), false});
    } else {
      fields.push_back({field.field, ReadFieldText(field, bytes), std::nullopt, false});
    }
  }
  return fields;
}

std::vector<PlannedField> AddressFields(const AddressEntry& entry) {
  return FieldsOf(kAddressLayout, BuildAddress({entry.dhcp, entry.texts}));
}

std::string ShownSecret(const std::string& secret) {
  return secret.empty() ? "(empty)" : "**";
}

}  // namespace

std::vector<PlannedStep> PlanSteps(const Profile& profile, const Secrets& secrets) {
  std::vector<PlannedStep> plan;
  plan.push_back({"version", "read the version text", {}, {}});
  for (const auto& file : *profile.firmware) {
    uint32_t sum = 0;
    // The sum wraps at 2^32 as FileByteSum does; bytes 200 and 100 give 300.
    for (const uint8_t byte : file.Bytes())
      sum += byte;
    plan.push_back(
        {"firmware",
         file.name + " (" + std::to_string(file.Bytes().size()) + " bytes, from " + file.path + ")",
         kFileInfoLayout.record,
         FieldsOf(kFileInfoLayout,
                  BuildFileInfo(file.name, static_cast<uint32_t>(file.Bytes().size()), sum))});
  }
  if (profile.wired) {
    plan.push_back({"wired", DescribeAddress(*profile.wired), kAddressLayout.record,
                    AddressFields(*profile.wired)});
  }
  if (profile.wifiSsid) {
    // The record is built with an empty password, so the secret never enters the plan; whether it
    // was empty is passed to FieldsOf separately.
    plan.push_back({"wifi_join",
                    "ssid " + *profile.wifiSsid + ", password " + ShownSecret(secrets.wifiPassword),
                    kWifiNetworkLayout.record,
                    FieldsOf(kWifiNetworkLayout, BuildWifiNetwork({*profile.wifiSsid, {}}),
                             secrets.wifiPassword.empty())});
  }
  if (profile.wifiAddress) {
    // The record is named outright because wired and WiFi addresses share kAddressLayout, whose
    // own name the wired step shows.
    plan.push_back({"wifi_address", DescribeAddress(*profile.wifiAddress), "TWifi_Network_IP",
                    AddressFields(*profile.wifiAddress)});
  }
  if (profile.remote) {
    const RemoteSettings& r = *profile.remote;
    plan.push_back({"remote",
                    "cfgfile " + r.cfgfile + ", app id " + r.appId + ", app key " +
                        ShownSecret(secrets.appKey) + ", server url " + r.serverUrl + ", sn " +
                        r.deviceSn,
                    kRemoteParamsLayout.record,
                    FieldsOf(kRemoteParamsLayout,
                             BuildRemoteParams({r.cfgfile, r.appId, {}, r.serverUrl, r.deviceSn}),
                             secrets.appKey.empty())});
  }
  plan.push_back({"version", "read the version text again", {}, {}});
  if (profile.restart) plan.push_back({"restart", "restart the box", {}, {}});
  return plan;
}

// Profile, secrets and record are kept by reference and must outlive this object, and
// profile.firmware must be set even if it lists no files.
BoxSteps::BoxSteps(const Profile& profile, const Secrets& secrets, BoxRecord& record,
                   StepHooks hooks)
    : profile_(profile), secrets_(secrets), record_(record), hooks_(std::move(hooks)) {
  for (size_t i = 0; i < profile.firmware->size(); ++i)
    plan_.push_back({Kind::kFirmware, i});
  if (profile.wired) plan_.push_back({Kind::kWired});
  if (profile.wifiSsid) plan_.push_back({Kind::kWifiJoin});
  if (profile.wifiAddress) plan_.push_back({Kind::kWifiAddress});
  if (profile.remote) plan_.push_back({Kind::kRemote});
  plan_.push_back({Kind::kVersion});
  if (profile.restart) plan_.push_back({Kind::kRestart});
}

// If the record arrives with a failed step already in it, this is true from the start and nothing
// runs.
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

// True for the steps built from settings a row can fill. Firmware, version and restart stay out,
// so a box that fails during its uploads leaves the row unspent.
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
    // A missing hook counts as a refusal. next_ stays put and no step is recorded, so spendFailed_
    // is the only trace of why the run ended.
    if (!hooks_.spendRow || !hooks_.spendRow()) {
      spendFailed_ = true;
      return false;
    }
    // Later steps skip the hook: with wired and remote both planned, it runs before wired only.
    record_.values->spent = true;
  }
  record_.steps.push_back(Run(step));
  ++next_;
  // False can also follow a step that went well: with only version planned, next_ becomes 1, the
  // plan's size, and the run is over.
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
      // A text that does not fit its field is never cut: the step is not
      // sent. The inputs were checked, so this only guards against a check
      // missed.
      auto built = BuildWifiNetwork({*profile_.wifiSsid, secrets_.wifiPassword});
      auto* record = std::get_if<TWifi_Network_Par>(&built);
      if (record == nullptr) return NotSent("wifi_join", std::get<FieldProblem>(built).message);
      StepRecord result = describe("wifi_join", kWifiFailure, cmd_wifi_set_network(0, *record));
      // Wiped whatever the box answered; describe was given only the result code, so nothing here
      // still needs the record.
      WipeRecord(*record);
      return result;
    }
    case Kind::kWifiAddress: {
      const AddressEntry& entry = *profile_.wifiAddress;
      // No wipe follows here, as the record is built from the address entry alone and holds no
      // secret.
      const auto built = BuildAddress({entry.dhcp, entry.texts});
      const auto* record = std::get_if<TWifi_Network_IP>(&built);
      if (record == nullptr) return NotSent("wifi_address", std::get<FieldProblem>(built).message);
      return describe("wifi_address", kWifiFailure, cmd_wifi_set_ip(0, *record));
    }
    case Kind::kRemote: {
      const RemoteSettings& remote = *profile_.remote;
      auto built = BuildRemoteParams(
          {remote.cfgfile, remote.appId, secrets_.appKey, remote.serverUrl, remote.deviceSn});
      auto* record = std::get_if<TMQTT>(&built);
      if (record == nullptr) return NotSent("remote", std::get<FieldProblem>(built).message);
      StepRecord result = describe("remote", kRemoteFailure, cmd_mqtt_set_par(0, *record));
      WipeRecord(*record);
      return result;
    }
    case Kind::kVersion: {
      ReplyTextBuffer info;
      const int32_t result = cmd_get_sysinfo(0, info);
      // On failure versionAfter stays unset, which the report writes as null.
      if (result == 0) record_.versionAfter = info.UpToFirstZero();
      return describe("version", kVersionFailure, result);
    }
    case Kind::kRestart:
      return describe("restart", kRestartFailure, cmd_restart(0));
  }
  // Reached only by a value outside Kind, since every case above returns.
  return NotSent("?", "unknown step");
}

}  // namespace qx740::provision
