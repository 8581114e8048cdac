/*
 * Carries out a checked profile on one box, or lists the same steps without sending anything.
 * ApplyToBox passes each step through a small wrapper that looks for an earlier failure and for
 * Ctrl+C before running it, then appends its StepRecord to the box's record. The Run functions
 * fill a command's arguments or fixed-width record, send it, and let FromResult turn the numeric
 * answer into a step result. PlanSteps and ApplyToBox each spell out the step order, so a change
 * to one has to be made in the other as well.
 */
#include "cli/apply_runner.h"

#include <filesystem>

#include "cli/exit_codes.h"
#include "cli/field_checks.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "cli/upload_runner.h"
#include "protocol/command.h"
#include "protocol/firmware_file.h"
#include "protocol/records.h"
#include "protocol/secret_wipe.h"
#include "support/fixed_text.h"

namespace qx740::cli {
namespace {

// The window's failure texts, as the single commands use them.
constexpr const char* kVersionFailure = "get device info fail,code:";
constexpr const char* kWiredFailure = "Failed to configure network,code:";
constexpr const char* kWifiFailure = "Failed to check the wifi module,code:";
constexpr const char* kRemoteFailure = "Failed to apply,code:";
constexpr const char* kRestartFailure = "restart failed,code:";

// Zero is success. For any other result, the exit code chosen by DescribeResult decides between
// "refused" and "no reply".
StepRecord FromResult(const std::string& step, const std::string& messageBeforeResult,
                      int32_t result) {
  if (result == 0) return {step, {}, kStepOk, 0, {}};
  const ResultReport why = DescribeResult(messageBeforeResult, result);
  return {step, {}, why.exit == kExitRefused ? kStepRefused : kStepNoReply, why.code, why.message};
}

// A text that does not fit its field is never cut: the step is not sent.
// The inputs were checked, so this only guards against a check missed.
template <size_t N>
bool Put(uint8_t (&field)[N], const std::string& text) {
  return PutFixedText(field, N, text);
}

// "not sent" is not "ok", so Failure finds this step and the rest of the box's steps are skipped,
// just as after a refusal.
StepRecord NotSent(const std::string& step, const std::string& why) {
  return {step, {}, "not sent", -1, why};
}

void FillAddress(TEth0Par& record, const AddressEntry& entry, bool& fits) {
  record.dhcp = entry.dhcp ? 1 : 0;
  // The chain stops at the first text that does not fit and leaves the later fields unfilled, so
  // the caller must check fits before sending. The texts run ip, mask, gateway, dns, the order
  // RunWired and DescribeAddress also use.
  fits = Put(record.ip, entry.texts[0]) && Put(record.mask, entry.texts[1]) &&
         Put(record.gw, entry.texts[2]) && Put(record.dns, entry.texts[3]);
}

std::string DescribeAddress(const AddressEntry& entry) {
  if (entry.dhcp) return "DHCP";
  return "ip " + entry.texts[0] + ", mask " + entry.texts[1] + ", gateway " + entry.texts[2] +
         ", dns " + entry.texts[3];
}

StepRecord RunVersion(std::optional<std::string>& version) {
  std::string info;
  const int32_t result = cmd_get_sysinfo(0, info);
  // Set only on success; after a failed read the version stays empty and is written as null in the
  // report.
  if (result == 0) version = UpToFirstZero(info);
  return FromResult("version", kVersionFailure, result);
}

StepRecord RunFirmware(const FirmwareFile& file,
                       const std::function<void(const std::string&, int64_t, int64_t)>& progress) {
  std::string firstMessage;
  const auto total = static_cast<int64_t>(file.bytes.size());
  const UploadOutcome outcome = UploadFile(
      file.name, file.bytes,
      [&firstMessage](const std::string& message) {
        // Only the first message is kept as the reason; later ones are dropped.
        if (firstMessage.empty()) firstMessage = message;
      },
      [&](int64_t sent) {
        if (progress) progress(file.name, sent, total);
        // An interruption leaves through an exception, so the StepRecord below is never built and
        // a partly sent file does not appear among the box's steps.
        StopIfInterrupted();
      });
  StepRecord step{"firmware", file.path, kStepOk, 0, {}};
  if (outcome.status != UploadStatus::kUploaded) {
    step.result = outcome.exitCode == kExitRefused ? kStepRefused : kStepNoReply;
    step.code = outcome.code;
    step.message = firstMessage;
  }
  return step;
}

StepRecord RunWired(const AddressEntry& entry) {
  const int32_t result =
      cmd_set_eth0(0, entry.dhcp, entry.texts[0], entry.texts[1], entry.texts[2], entry.texts[3]);
  return FromResult("wired", kWiredFailure, result);
}

StepRecord RunWifiJoin(const std::string& ssid, const std::string& password) {
  TWifi_Network_Par record{};
  const bool fits = Put(record.ssid, ssid) && Put(record.password, password);
  // Starts out as the failure and is replaced only when both texts fit. There is one way out, so
  // the record is wiped whether or not it was sent; even a failed Put may come after the SSID or
  // password was copied in.
  StepRecord step = NotSent("wifi_join", "the SSID or password does not fit its field");
  if (fits) step = FromResult("wifi_join", kWifiFailure, cmd_wifi_set_network(0, record));
  WipeRecord(record);
  return step;
}

StepRecord RunWifiAddress(const AddressEntry& entry) {
  TWifi_Network_IP record{};
  bool fits = false;
  FillAddress(record, entry, fits);
  // Addresses are no secret, so this can return early without wiping the record.
  if (!fits) return NotSent("wifi_address", "an address does not fit its field");
  return FromResult("wifi_address", kWifiFailure, cmd_wifi_set_ip(0, record));
}

StepRecord RunRemote(const RemoteSettings& remote, const std::string& appKey) {
  TMQTT record{};
  const bool fits = Put(record.cfgfile, remote.cfgfile) && Put(record.appid, remote.app_id) &&
                    Put(record.appkey, appKey) && Put(record.serverURL, remote.server_url) &&
                    Put(record.devsno, remote.device_sn);
  StepRecord step = NotSent("remote", "a remote-printing text does not fit its field");
  if (fits) step = FromResult("remote", kRemoteFailure, cmd_mqtt_set_par(0, record));
  WipeRecord(record);
  return step;
}

}  // namespace

// Firmware is taken from the argument, not from profile.firmware, as ApplyToBox takes it from the
// job. The password and app key appear only as "**", so the details can be printed.
std::vector<PlannedStep> PlanSteps(const Profile& profile,
                                   const std::vector<FirmwareFile>& firmware) {
  std::vector<PlannedStep> plan;
  plan.push_back({"version", "read the version text"});
  for (const auto& file : firmware) {
    plan.push_back({"firmware", file.name + " (" + std::to_string(file.bytes.size()) +
                                    " bytes, from " + file.path + ")"});
  }
  if (profile.wired) plan.push_back({"wired", DescribeAddress(*profile.wired)});
  if (profile.wifi_ssid)
    plan.push_back({"wifi_join", "ssid " + *profile.wifi_ssid + ", password **"});
  if (profile.wifi_address)
    plan.push_back({"wifi_address", DescribeAddress(*profile.wifi_address)});
  if (profile.remote) {
    const RemoteSettings& r = *profile.remote;
    plan.push_back({"remote", "cfgfile " + r.cfgfile + ", app id " + r.app_id + ", app key **, " +
                                  "server url " + r.server_url + ", sn " + r.device_sn});
  }
  plan.push_back({"version", "read the version text again"});
  if (profile.restart) plan.push_back({"restart", "restart the box"});
  return plan;
}

BoxRecord ApplyToBox(const std::string& devicePath, const BoxJob& job,
                     const std::function<void(const std::string&, int64_t, int64_t)>& progress) {
  BoxRecord record;
  record.time = UtcNow();
  record.device = devicePath;
  // A copy, so marking the row consumed changes this record and not the job.
  record.values = job.row;
  const Profile& profile = job.profile;
  // Each step runs only while all before it succeeded; Ctrl+C is looked at
  // between two of them.
  const auto step = [&record](const std::function<StepRecord()>& run) {
    // Steps after a failure do nothing, the second version read and the restart included. Because
    // this comes before the Ctrl+C check, a box that has failed is not marked interrupted on top
    // of it.
    if (record.Failure() != nullptr) return;
    StopIfInterrupted();
    record.steps.push_back(run());
  };
  // The row is spent once a step that carries its values went to the box.
  const auto settingsStep = [&](const std::function<StepRecord()>& run) {
    step([&] {
      // Marked before the command goes out: when the reply is lost, the box may still have taken
      // the values, and the row must not go to another one. It is set inside the step, so a
      // settings step skipped after, say, a failed firmware file leaves the row unspent.
      if (record.values) record.values->consumed = true;
      return run();
    });
  };
  try {
    step([&] { return RunVersion(record.versionBefore); });
    for (const auto& file : job.firmware) {
      // Uses step and not settingsStep, because a firmware file carries none of the row's values.
      step([&] { return RunFirmware(file, progress); });
    }
    if (profile.wired) settingsStep([&] { return RunWired(*profile.wired); });
    if (profile.wifi_ssid) {
      settingsStep([&] { return RunWifiJoin(*profile.wifi_ssid, job.secrets.wifi_password); });
    }
    if (profile.wifi_address) settingsStep([&] { return RunWifiAddress(*profile.wifi_address); });
    if (profile.remote) {
      settingsStep([&] { return RunRemote(*profile.remote, job.secrets.app_key); });
    }
    step([&] { return RunVersion(record.versionAfter); });
    if (profile.restart) {
      step([] { return FromResult("restart", kRestartFailure, cmd_restart(0)); });
    }
  } catch (const CommandFailure& failure) {
    // Only an interruption becomes part of the record, with the steps finished so far kept; any
    // other CommandFailure goes on to the caller.
    if (failure.Code() != kExitInterrupted) throw;
    record.interrupted = true;
  }
  return record;
}

}  // namespace qx740::cli
