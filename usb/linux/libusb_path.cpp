/*
 * Converts between a UsbLocation and its path text, one function for each direction. Parsing eats
 * a string_view from the front: each Take helper checks its piece, removes it on success and
 * returns false on a mismatch, so the chain of || stops at the first bad piece. Text left over at
 * the end makes the path invalid.
 */
#include "usb/linux/libusb_path.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace qx740 {
namespace {

// Reads exactly four lower-case hexadecimal digits.
bool TakeHex4(std::string_view& text, uint16_t& value) {
  if (text.size() < 4) return false;
  value = 0;
  for (size_t i = 0; i < 4; ++i) {
    const char c = text[i];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    // Four digits just fill 16 bits: "0525" runs 0, 5, 82, 1317, which is 0x0525.
    value = static_cast<uint16_t>(value * 16 + digit);
  }
  text.remove_prefix(4);
  return true;
}

bool TakeLiteral(std::string_view& text, std::string_view literal) {
  if (!text.starts_with(literal)) return false;
  text.remove_prefix(literal.size());
  return true;
}

// Reads a decimal number 0..255 without sign or leading '+'.
bool TakeByte(std::string_view& text, uint8_t& value) {
  unsigned parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec != std::errc() || end == text.data() || parsed > 255) return false;
  value = static_cast<uint8_t>(parsed);
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return true;
}

}  // namespace

std::string FormatLibusbPath(const UsbLocation& location) {
  // The longest head, with bus 255, takes 26 characters and the terminator.
  char head[40];
  std::snprintf(head, sizeof head, "usb#vid_%04x&pid_%04x#%u-", location.vid, location.pid,
                static_cast<unsigned>(location.bus));
  std::string path = head;
  if (location.ports.empty()) return path + "0";
  for (size_t i = 0; i < location.ports.size(); ++i) {
    if (i > 0) path += '.';
    path += std::to_string(location.ports[i]);
  }
  return path;
}

std::optional<UsbLocation> ParseLibusbPath(const std::string& path) {
  std::string_view text = path;
  UsbLocation location;
  if (!TakeLiteral(text, "usb#vid_") || !TakeHex4(text, location.vid) ||
      !TakeLiteral(text, "&pid_") || !TakeHex4(text, location.pid) || !TakeLiteral(text, "#") ||
      !TakeByte(text, location.bus) || !TakeLiteral(text, "-")) {
    return std::nullopt;
  }
  uint8_t port = 0;
  if (!TakeByte(text, port)) return std::nullopt;
  // Port 0 stands for the root hub and must end the text: "1-0" gives empty ports, "1-0.2" is
  // refused.
  if (port == 0) return text.empty() ? std::optional(location) : std::nullopt;
  location.ports.push_back(port);
  while (!text.empty()) {
    // "1.4" adds 4 behind the 1; a trailing '.' fails because TakeByte finds no digit after it.
    if (!TakeLiteral(text, ".") || !TakeByte(text, port) || port == 0) return std::nullopt;
    location.ports.push_back(port);
  }
  return location;
}

}  // namespace qx740
