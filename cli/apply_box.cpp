#include "cli/apply_box.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "cli/box_lock.h"
#include "cli/box_session.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "cli/upload_runner.h"
#include "protocol/link.h"
#include "provision/already_done.h"
#include "provision/box_identity.h"
#include "provision/box_steps.h"
#include "usb/backend.h"

namespace qx740::cli {
namespace {

using provision::BoxRecord;
using provision::StepRecord;

constexpr const char* kOutcomeNames[] = {"done",   "failed", "interrupted", "already_done",
                                         "no_row", "busy",   "gone",        "ledger_down"};

StepRecord Describe(const std::string& step, const std::string& messageBeforeResult,
                    int32_t result) {
  if (result == 0) return {step, {}, provision::kStepOk, 0, {}};
  const ResultReport why = DescribeResult(messageBeforeResult, result);
  return {step,
          {},
          why.exit == kExitRefused ? provision::kStepRefused : provision::kStepNoReply,
          why.code,
          why.message};
}

StepRecord Upload(const FirmwareFile& file, const BoxEvents& events) {
  std::string firstMessage;
  const auto total = static_cast<int64_t>(file.Bytes().size());
  const UploadOutcome outcome = UploadFile(
      file.name, file.Bytes(),
      [&firstMessage](const std::string& message) {
        if (firstMessage.empty()) firstMessage = message;
      },
      [&](int64_t sent) {
        if (events.progress) events.progress(file.name, sent, total);
        StopIfInterrupted();
      });
  StepRecord step{"firmware", file.path, provision::kStepOk, 0, {}};
  if (outcome.status != UploadStatus::kUploaded) {
    step.result =
        outcome.exitCode == kExitRefused ? provision::kStepRefused : provision::kStepNoReply;
    step.code = outcome.code;
    step.message = firstMessage;
  }
  return step;
}

BoxResult Early(BoxOutcome outcome, std::string message) {
  BoxResult result;
  result.outcome = outcome;
  result.message = std::move(message);
  return result;
}

std::string LedgerDown(const std::string& why) {
  return why + ": nothing was sent to this box";
}

// A box set up already (in this run, or with an SN this ledger gave out)
// is not set up again; a failed box back under --retry gets its own row.
std::optional<BoxResult> AlreadyDone(const provision::BoxIdentity& box, const ApplyInputs& inputs,
                                     provision::Ledger* ledger, const RunFacts& facts,
                                     std::optional<std::string>& retryKey) {
  using Verdict = provision::DoneCheck::Verdict;
  const provision::RunMemory memory{facts.doneSerials, facts.failedSerials, facts.retry};
  const bool hasRow = box.heldSn && inputs.jobs.contains(*box.heldSn);
  const provision::DoneCheck check =
      provision::CheckAlreadyDone(box, inputs.KeyIsDeviceSn(), hasRow, ledger, memory);
  const std::string name = PlainText(check.name);
  switch (check.verdict) {
    case Verdict::kServe:
      return std::nullopt;
    case Verdict::kRetryOwnRow:
      retryKey = check.key;
      return std::nullopt;
    case Verdict::kDone:
      return Early(BoxOutcome::kAlreadyDone, "this box is already done (" + name + "): unplug it");
    case Verdict::kFailedEarlier:
      return Early(BoxOutcome::kAlreadyDone, "this box failed earlier in this run (" + name +
                                                 "): unplug it and set it aside");
    case Verdict::kLedgerFailed:
      break;
  }
  return Early(BoxOutcome::kLedgerDown, LedgerDown(check.why));
}

void Finish(BoxResult& result, provision::Ledger* ledger, const RunFacts& facts) {
  BoxRecord& record = result.record;
  result.outcome = record.Ok()          ? BoxOutcome::kDone
                   : record.interrupted ? BoxOutcome::kInterrupted
                                        : BoxOutcome::kFailed;
  result.restarted = record.Ok() && !record.steps.empty() && record.steps.back().step == "restart";
  std::string why;
  if (ledger != nullptr && record.number > 0 && !ledger->EndAttempt(record.number, record, why)) {
    PrintDiagnostic(
        "cannot record box " + std::to_string(record.number) + " in the ledger: " + why +
        (record.values && record.values->spent ? "; its row stays spent"
                                               : "; its claim is released by the next run"));
  }
  if (!facts.reportPath.empty() &&
      !AppendReport(facts.reportPath, provision::ReportLine(provision::ToJson(record)), why)) {
    PrintDiagnostic("cannot write the report " + PlainText(facts.reportPath) + ": " + why);
  }
}

}  // namespace

const char* BoxOutcomeName(BoxOutcome outcome) {
  return kOutcomeNames[static_cast<int>(outcome)];
}

bool BoxOutcomeFromName(const std::string& name, BoxOutcome& outcome) {
  for (size_t i = 0; i < std::size(kOutcomeNames); ++i) {
    if (name == kOutcomeNames[i]) {
      outcome = static_cast<BoxOutcome>(i);
      return true;
    }
  }
  return false;
}

BoxResult ServeBox(const GlobalOptions& options, const std::string& path, const ApplyInputs& inputs,
                   provision::Ledger* ledger, const RunFacts& facts, const BoxEvents& events) {
  BoxLock lock;
  std::string why;
  if (!lock.TryLock(path, why)) {
    return Early(why.empty() ? BoxOutcome::kBusy : BoxOutcome::kGone,
                 why.empty() ? "another run serves this box" : why);
  }
  GlobalOptions boxOptions = options;
  boxOptions.device = path;
  std::optional<BoxSession> session;
  try {
    session.emplace(boxOptions, BoxUse::kChange);
  } catch (const CommandFailure& failure) {
    if (failure.Code() != kExitNoBox) throw;
    return Early(BoxOutcome::kGone, "the box left before anything was sent");
  }

  // The box stays open and claimed for its whole series of exchanges.
  const LinkHold hold;
  BoxResult result;
  BoxRecord& record = result.record;
  record.time = provision::UtcNow();
  record.station = facts.station.empty() ? provision::HostName() : facts.station;
  if (events.step) events.step("version");
  provision::IdentityRead identity =
      provision::ReadBoxIdentity(path, DeviceSerialNumber(path), inputs.profile, Describe);
  record.box = identity.identity;
  record.steps.push_back(identity.version);

  std::optional<std::string> retryKey;
  if (identity.version.Ok()) {
    if (auto done = AlreadyDone(record.box, inputs, ledger, facts, retryKey)) {
      done->record = record;
      return *done;
    }
  }
  if (ledger != nullptr) {
    ledger->SetStation(record.station);
    record.number = ledger->BeginAttempt(record.box, facts.run, why);
    if (record.number == 0) return Early(BoxOutcome::kLedgerDown, LedgerDown(why));
  }
  if (!identity.version.Ok()) {
    Finish(result, ledger, facts);
    return result;
  }

  const provision::Profile* profile = &inputs.profile;
  if (inputs.table) {
    const std::vector<std::string> keys = retryKey ? std::vector{*retryKey} : inputs.keys;
    const auto key = ledger->Claim(keys, record.number, facts.retry, why);
    if (!key) {
      std::string ignored;
      ledger->DropAttempt(record.number, ignored);
      if (!why.empty()) return Early(BoxOutcome::kLedgerDown, LedgerDown(why));
      return Early(BoxOutcome::kNoRow, "every row is spent: nothing was sent to this box");
    }
    if (events.row) events.row(*key);
    record.values = inputs.rows.at(*key);
    profile = &inputs.jobs.at(*key);
  }

  std::string spendWhy;
  provision::StepHooks hooks;
  hooks.describe = Describe;
  hooks.upload = [&events](const FirmwareFile& file) { return Upload(file, events); };
  hooks.spendRow = [&]() {
    return ledger == nullptr || ledger->Spend(record.values->key, record.number, spendWhy);
  };
  provision::BoxSteps steps(*profile, inputs.secrets, record, hooks);
  try {
    while (!steps.Done()) {
      StopIfInterrupted();
      if (events.step) events.step(steps.NextName());
      steps.Next();
    }
  } catch (const CommandFailure& failure) {
    if (failure.Code() != kExitInterrupted) throw;
    record.interrupted = true;
  }
  if (steps.SpendFailed()) {
    record.steps.push_back({steps.NextName(),
                            {},
                            provision::kStepNotSent,
                            -1,
                            "the ledger could not record the row as spent: " + spendWhy});
  }
  Finish(result, ledger, facts);
  if (steps.SpendFailed()) {
    result.outcome = BoxOutcome::kLedgerDown;
    result.message = spendWhy + ": none of the values of " + PlainText(record.values->key) +
                     " was sent to this box";
  }
  return result;
}

bool AppendReport(const std::string& path, const std::string& line, std::string& why) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  // One write per line: several processes append to one report.
  const ssize_t written = write(fd, line.data(), line.size());
  const int error = errno;
  close(fd);
  if (written == static_cast<ssize_t>(line.size())) return true;
  why = written < 0 ? std::strerror(error) : "short write";
  return false;
}

}  // namespace qx740::cli
