#pragma once
// The path text of a real USB device: usb#vid_XXXX&pid_YYYY#<bus>-<ports>,
// hexadecimal in lower case, ports from the root hub outwards joined by '.'
// (a root hub itself has port 0). Example: usb#vid_0525&pid_a4a8#1-1.4.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qx740 {

struct UsbLocation {
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint8_t bus = 0;
  std::vector<uint8_t> ports;  // empty for a root hub

  bool operator==(const UsbLocation&) const = default;
};

std::string FormatLibusbPath(const UsbLocation& location);

// The location a path names; nullopt when the text is not such a path.
std::optional<UsbLocation> ParseLibusbPath(const std::string& path);

}  // namespace qx740
