#pragma once
// The announcement that boxes send to UDP port 8899 (a UDPpacket), as the
// device list reads it and as the simulator writes it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "discovery/udp_packet.h"

namespace qx740 {

struct Announcement {
  bool bluetooth = false;  // the box's flag was greater than 0
  bool wifi = false;
  // Local 8-bit texts, each up to its field's first zero byte.
  std::string deviceName;
  std::string version;
  std::string mac;
};

inline constexpr size_t kAnnouncementSize = sizeof(UDPpacket);

// Only a datagram of exactly kAnnouncementSize bytes is an announcement.
std::optional<Announcement> DecodeAnnouncement(const uint8_t* data, size_t size);

// The datagram for the given values; nullopt when a text is longer than its
// field (32, 32 and 20 bytes).
std::optional<std::array<uint8_t, kAnnouncementSize>> EncodeAnnouncement(
    int32_t bluetooth, int32_t wifi, std::string_view deviceName, std::string_view version,
    std::string_view mac);

}  // namespace qx740
