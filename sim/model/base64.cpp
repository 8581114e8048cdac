#include "sim/model/base64.h"

#include <array>

namespace qx740 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Six bits per character; a character outside the alphabet has the high bit.
constexpr uint8_t kNotBase64 = 0x80;
constexpr std::array<uint8_t, 256> kSixBits = [] {
  std::array<uint8_t, 256> bits{};
  bits.fill(kNotBase64);
  for (uint8_t i = 0; i < 64; ++i)
    bits[static_cast<uint8_t>(kAlphabet[i])] = i;
  return bits;
}();

uint8_t SixBits(char c) {
  return kSixBits[static_cast<uint8_t>(c)];
}

}  // namespace

// Sized once and filled in place rather than appended to a character at a
// time: a state file carries every uploaded file.
std::string EncodeBase64(std::span<const uint8_t> bytes) {
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  const uint8_t* in = bytes.data();
  char* o = out.data();
  for (size_t groups = bytes.size() / 3; groups > 0; --groups, in += 3, o += 4) {
    const uint32_t v = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
    o[0] = kAlphabet[v >> 18 & 63];
    o[1] = kAlphabet[v >> 12 & 63];
    o[2] = kAlphabet[v >> 6 & 63];
    o[3] = kAlphabet[v & 63];
  }
  const size_t left = bytes.size() % 3;
  if (left > 0) {
    uint32_t v = uint32_t{in[0]} << 16;
    if (left == 2) v |= uint32_t{in[1]} << 8;
    o[0] = kAlphabet[v >> 18 & 63];
    o[1] = kAlphabet[v >> 12 & 63];
    if (left == 2) o[2] = kAlphabet[v >> 6 & 63];
  }
  return out;
}

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // Padding only at the end of the last group: "x===" is not well-formed,
  // as its second character is not in the alphabet.
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<uint8_t> out(text.size() / 4 * 3 - pad);
  const char* in = text.data();
  uint8_t* o = out.data();
  for (size_t groups = text.size() / 4 - (pad > 0 ? 1 : 0); groups > 0; --groups, in += 4, o += 3) {
    const uint8_t a = SixBits(in[0]), b = SixBits(in[1]), c = SixBits(in[2]), d = SixBits(in[3]);
    if ((a | b | c | d) & kNotBase64) return std::nullopt;
    const uint32_t v = uint32_t{a} << 18 | uint32_t{b} << 12 | uint32_t{c} << 6 | d;
    o[0] = static_cast<uint8_t>(v >> 16);
    o[1] = static_cast<uint8_t>(v >> 8);
    o[2] = static_cast<uint8_t>(v);
  }
  if (pad > 0) {
    const uint8_t a = SixBits(in[0]), b = SixBits(in[1]), c = pad == 1 ? SixBits(in[2]) : 0;
    if ((a | b | c) & kNotBase64) return std::nullopt;
    const uint32_t v = uint32_t{a} << 18 | uint32_t{b} << 12 | uint32_t{c} << 6;
    o[0] = static_cast<uint8_t>(v >> 16);
    if (pad == 1) o[1] = static_cast<uint8_t>(v >> 8);
  }
  return out;
}

}  // namespace qx740
