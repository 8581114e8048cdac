#include "support/dotted_address.h"

#include <algorithm>

namespace qx740 {
namespace {

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One number of a dotted address starting at pos: decimal, octal with a
// leading 0, or hexadecimal with 0x/0X. Advances pos past it. Values above
// 255 are refused as soon as they appear, so long digit runs cannot overflow.
bool ParseAddressPart(std::string_view text, size_t& pos, unsigned& value) {
  if (pos >= text.size() || !IsDecimalDigit(text[pos])) return false;
  unsigned base = 10;
  if (text[pos] == '0') {
    ++pos;
    if (pos < text.size() && (text[pos] == 'x' || text[pos] == 'X')) {
      base = 16;
      ++pos;
      if (pos >= text.size() || HexDigitValue(text[pos]) < 0) return false;  // "0x" alone
    } else {
      base = 8;  // a lone "0" is octal zero
    }
  }
  value = 0;
  while (pos < text.size()) {
    const int digit = HexDigitValue(text[pos]);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) {
      // A decimal digit that octal cannot hold (08) spoils the number; any
      // other character ends it.
      if (base == 8 && IsDecimalDigit(text[pos])) return false;
      break;
    }
    value = value * base + static_cast<unsigned>(digit);
    if (value > 255) return false;
    ++pos;
  }
  return true;
}

}  // namespace

std::optional<uint32_t> ReadDottedAddress(std::string_view text) {
  if (std::count(text.begin(), text.end(), '.') != 3) return std::nullopt;
  size_t pos = 0;
  uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    unsigned value = 0;
    if (!ParseAddressPart(text, pos, value)) return std::nullopt;
    address = (address << 8) | value;
  }
  // Nothing may follow the fourth number, not even a blank.
  if (pos != text.size() || address == 0xFFFFFFFFu) return std::nullopt;
  return address;
}

}  // namespace qx740
