#include "sim/model/box_fault.h"

#include <charconv>
#include <limits>

namespace qx740 {
namespace {

struct KindInfo {
  FaultKind kind;
  std::string_view name;
  bool takesArg;
};

// A new kind needs a row here to be parsed or named. If it takes an argument, it also needs its
// own case in ParseFaultSpec, or it gets the range and message of unplug-after.
constexpr KindInfo kKinds[] = {
    {FaultKind::kRefuse, "refuse", true},
    {FaultKind::kDrop, "drop", false},
    {FaultKind::kCorrupt, "corrupt", false},
    {FaultKind::kWrongCmd, "wrong-cmd", false},
    {FaultKind::kDelay, "delay", true},
    {FaultKind::kOversize, "oversize", false},
    {FaultKind::kUnplugAfter, "unplug-after", true},
    {FaultKind::kSize, "size", true},
};

// A whole text as an integer in [lo, hi]; decimal, or hexadecimal after "0x".
std::optional<int64_t> ParseInteger(std::string_view text, int64_t lo, int64_t hi) {
  int base = 10;
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  // The minus sign is already gone, so "-0x10" gives -16. A bare "0x" is too short to count as
  // hexadecimal and fails below at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Turns away empty text and a second sign, as in "--5" or "0x-5".
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Keeps the cast and the negation below within int64_t.
  if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  const int64_t value =
      negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

// The text in quotes, for a message: built only once parsing has failed.
std::string Quoted(std::string_view text) {
  // Appended piece by piece: GCC 12 takes `"\"" + std::string` for an
  // overlapping copy at -O3 and warns (-Wrestrict).
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}

// Returns the empty result so that a caller can report and leave in one statement; why may be
// null.
std::optional<FaultSpec> Fail(std::string* why, std::string message) {
  if (why) *why = std::move(message);
  return std::nullopt;
}

}  // namespace

std::string_view FaultKindName(FaultKind kind) {
  for (const auto& info : kKinds) {
    if (info.kind == kind) return info.name;
  }
  return "?";
}

std::optional<FaultSpec> ParseFaultSpec(std::string_view text, std::string* why) {
  const size_t first = text.find(':');
  if (first == std::string_view::npos) return Fail(why, Quoted(text) + ": expected CMD:KIND[:ARG]");
  const auto cmd = ParseInteger(text.substr(0, first), 0, 0xFFFF);
  if (!cmd) return Fail(why, Quoted(text) + ": the command code must be a number from 0 to 65535");

  std::string_view rest = text.substr(first + 1);
  const size_t second = rest.find(':');
  const std::string_view kindName = rest.substr(0, second);
  const std::optional<std::string_view> argText =
      second == std::string_view::npos ? std::nullopt
                                       : std::optional<std::string_view>(rest.substr(second + 1));

  const KindInfo* info = nullptr;
  for (const auto& candidate : kKinds) {
    if (candidate.name == kindName) info = &candidate;
  }
  if (info == nullptr) {
    return Fail(why, Quoted(text) +
                         ": unknown kind; use refuse:CODE, drop, corrupt, wrong-cmd, delay:MS, "
                         "oversize, unplug-after:N or size:N");
  }

  FaultSpec parsed;
  parsed.cmd = static_cast<uint16_t>(*cmd);
  parsed.fault.kind = info->kind;
  if (!info->takesArg) {
    if (argText)
      return Fail(why, Quoted(text) + ": " + std::string(info->name) + " takes no argument");
    return parsed;
  }
  if (!argText)
    return Fail(why, Quoted(text) + ": " + std::string(info->name) + " needs an argument");

  std::optional<int64_t> arg;
  switch (info->kind) {
    case FaultKind::kRefuse:
      arg = ParseInteger(*argText, std::numeric_limits<int32_t>::min(),
                         std::numeric_limits<int32_t>::max());
      if (!arg || *arg == 0)
        return Fail(why, Quoted(text) + ": refuse needs a non-zero 32-bit code");
      break;
    case FaultKind::kDelay:
      arg = ParseInteger(*argText, 0, 3'600'000);
      if (!arg) return Fail(why, Quoted(text) + ": delay needs milliseconds from 0 to 3600000");
      break;
    case FaultKind::kSize:
      arg = ParseInteger(*argText, kSmallestSizedReply, kLargestSizedReply);
      if (!arg) {
        return Fail(why, Quoted(text) + ": size needs a reply length in bytes from " +
                             std::to_string(kSmallestSizedReply) + " to " +
                             std::to_string(kLargestSizedReply));
      }
      break;
    default:  // unplug-after
      arg = ParseInteger(*argText, 0, std::numeric_limits<int32_t>::max());
      if (!arg) return Fail(why, Quoted(text) + ": unplug-after needs a count of 0 or more");
      break;
  }
  parsed.fault.arg = static_cast<int32_t>(*arg);
  return parsed;
}

}  // namespace qx740
