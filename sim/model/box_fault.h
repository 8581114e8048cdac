#pragma once
// Faults that the simulated box can be told to inject, per command code.
// Written on the command line as "CMD:KIND[:ARG]", e.g. "101:unplug-after:2".

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx740 {

enum class FaultKind {
  kRefuse,       // answer with result arg instead of carrying out the command
  kDrop,         // carry it out but send no reply
  kCorrupt,      // carry it out; the reply's checksum is wrong
  kWrongCmd,     // carry it out; the reply carries another command code
  kDelay,        // carry it out; the reply is sent arg milliseconds late
  kOversize,     // carry it out; the reply is padded beyond one 4096-byte read
  kUnplugAfter,  // answer arg requests of this code, then leave the link on the next
  kSize,         // carry it out; the reply is a valid frame of exactly arg bytes
};

// Limits of size:N. The smallest reply is a bare header and checksum; the
// largest is far beyond any read a client makes.
inline constexpr int32_t kSmallestSizedReply = 16;
inline constexpr int32_t kLargestSizedReply = 1 << 20;

struct Fault {
  FaultKind kind = FaultKind::kDrop;
  int32_t arg = 0;
};

// Faults by command code; several may apply to one code.
using FaultTable = std::map<uint16_t, std::vector<Fault>>;

struct FaultSpec {
  uint16_t cmd = 0;
  Fault fault;
};

// Parses "CMD:KIND[:ARG]". CMD is decimal or 0x-hex. KIND is one of refuse:CODE
// (non-zero), drop, corrupt, wrong-cmd, delay:MS, oversize, unplug-after:N,
// size:N (kSmallestSizedReply..kLargestSizedReply).
// On failure returns nothing and says why.
std::optional<FaultSpec> ParseFaultSpec(std::string_view text, std::string* why);

// The kind's name as written on the command line.
std::string_view FaultKindName(FaultKind kind);

}  // namespace qx740
