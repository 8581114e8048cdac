/*
 * Turns a command routine's result into an exit code, a message and a result code, and throws them
 * as the failure that ends the command. Zero is success; another value is explained from the
 * record of the last exchange, so the result must be described before a further exchange runs. A
 * time-out names its limit through a function held for the whole process, which is set from
 * outside.
 */
#include "cli/exit_codes.h"

#include "protocol/command.h"

namespace qx740::cli {
namespace {

std::function<int(uint16_t)>& LimitSource() {
  // Built on first use, so the order of static initialisation does not matter; empty until a
  // source is set.
  static std::function<int(uint16_t)> source;
  return source;
}

// The window's text without its trailing code label: "get device info
// fail,code:" -> "get device info fail".
std::string Lead(const std::string& messageBeforeResult) {
  std::string lead = messageBeforeResult;
  for (const char* label : {"code:", "err:"}) {
    const std::string tail = label;
    if (lead.size() >= tail.size() &&
        lead.compare(lead.size() - tail.size(), tail.size(), tail) == 0) {
      lead.resize(lead.size() - tail.size());
      break;
    }
  }
  // The label is gone by now: "fail,code:" has become "fail,", and this drops the comma so that ":
  // no reply" can follow.
  while (!lead.empty() && (lead.back() == ',' || lead.back() == '.' || lead.back() == ' '))
    lead.pop_back();
  return lead;
}

}  // namespace

std::string ExitCodeHelp() {
  return "Exit codes:\n"
         "  0    success\n"
         "  1    local failure: the UDP port cannot be bound, the ledger or the report\n"
         "       cannot be opened or written\n"
         "  2    input problem, found before anything is sent: a bad option or value,\n"
         "       an empty --device, an illegal address, a text too long for its field,\n"
         "       a file that cannot be read (firmware, profile, secrets, CSV), or a\n"
         "       change without --device while several boxes are attached\n"
         "  3    no box: none on the link, none at --device, none announced itself\n"
         "  4    no valid reply: none within the read time limit, the box left the\n"
         "       link, or a broken reply\n"
         "  5    the box refused (its own code is printed)\n"
         "  130  interrupted (Ctrl+C or SIGTERM)\n";
}

void SetReplyLimitSource(std::function<int(uint16_t)> source) {
  // An empty function takes the source away; a time-out is then reported without a limit.
  LimitSource() = std::move(source);
}

ResultReport DescribeResult(const std::string& messageBeforeResult, int32_t result) {
  if (result == 0) return {kExitOk, {}, 0};
  const ExchangeRecord& last = LastExchange();
  switch (last.outcome) {
    case ExchangeOutcome::kReplied:
      // The box's code wins over the routine's: result -1 with a reply code of 7 gives "get device
      // info fail,code:7" and exit 5.
      if (last.result != 0) {
        return {kExitRefused, messageBeforeResult + std::to_string(last.result), last.result};
      }
      // The box reported success but the routine still failed, so its own result is used below.
      break;
    case ExchangeOutcome::kNoReply: {
      const auto& source = LimitSource();
      const std::string within =
          source ? " within " + std::to_string(source(last.cmd)) + " ms" : std::string();
      return {kExitExchange, Lead(messageBeforeResult) + ": no reply from the box" + within, -1};
    }
    case ExchangeOutcome::kOpenFailed:
      return {kExitExchange,
              Lead(messageBeforeResult) + ": the box could not be opened (it left the link?)", -1};
    case ExchangeOutcome::kBoxLeft:
      return {kExitExchange, Lead(messageBeforeResult) + ": " + kBoxLeftText, -1};
    case ExchangeOutcome::kWriteFailed:
      return {kExitExchange, Lead(messageBeforeResult) + ": the request could not be sent", -1};
    case ExchangeOutcome::kBadReply:
      return {kExitExchange, Lead(messageBeforeResult) + ": the box's reply was not valid", -1};
    case ExchangeOutcome::kNotRun:
    case ExchangeOutcome::kNoLink:
      break;
  }
  // A result that did not come from the last exchange.
  const ExitCode exit = result == -1 ? kExitExchange : kExitRefused;
  // A result of -1 ends with exit 4 and any other, such as 7, with exit 5; the text keeps its code
  // label here.
  return {exit, messageBeforeResult + std::to_string(result), result};
}

void FailWithResult(const std::string& messageBeforeResult, int32_t result) {
  const ResultReport report = DescribeResult(messageBeforeResult, result);
  throw CommandFailure(report.exit, report.message, report.code);
}

void FailUsage(const std::string& message) {
  throw CommandFailure(kExitUsage, message);
}

}  // namespace qx740::cli
