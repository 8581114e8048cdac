#pragma once
// Dotted IPv4 addresses as the box reads them, on local 8-bit bytes.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qx740 {

// The address a text stands for: exactly four numbers between three dots,
// each in decimal, octal (leading 0) or hexadecimal (leading 0x), each at
// most 255, nothing after the fourth; 255.255.255.255 is refused (it is the
// conversion's own failure value). "192.168.010.021" is 192.168.8.17
// (0xC0A80811). Nothing for a text that is no such address.
std::optional<uint32_t> ReadDottedAddress(std::string_view text);

}  // namespace qx740
