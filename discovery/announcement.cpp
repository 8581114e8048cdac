/*
 * Converts between the 92-byte datagram and its values by copying the packed UDPpacket whole, so
 * the integers travel in the host's own byte order.
 */
#include "discovery/announcement.h"

#include <cstring>

#include "support/fixed_text.h"

namespace qx740 {

std::optional<Announcement> DecodeAnnouncement(const uint8_t* data, size_t size) {
  // The exact size keeps the fixed-length copy below within data.
  if (data == nullptr || size != kAnnouncementSize) return std::nullopt;
  UDPpacket packet;
  std::memcpy(&packet, data, sizeof packet);
  Announcement result;
  // The flag is signed: 1 gives true, 0 and -1 give false.
  result.bluetooth = packet.bluetooth > 0;
  result.wifi = packet.wifi > 0;
  result.deviceName = GetFixedText(packet.device_name, sizeof packet.device_name);
  result.version = GetFixedText(packet.version, sizeof packet.version);
  result.mac = GetFixedText(packet.mac, sizeof packet.mac);
  return result;
}

std::optional<std::array<uint8_t, kAnnouncementSize>> EncodeAnnouncement(
    int32_t bluetooth, int32_t wifi, std::string_view deviceName, std::string_view version,
    std::string_view mac) {
  UDPpacket packet;
  // Zeroed first, so a byte that nothing below writes goes out as 0.
  std::memset(&packet, 0, sizeof packet);
  packet.bluetooth = bluetooth;
  packet.wifi = wifi;
  if (!PutFixedText(packet.device_name, sizeof packet.device_name, deviceName) ||
      !PutFixedText(packet.version, sizeof packet.version, version) ||
      !PutFixedText(packet.mac, sizeof packet.mac, mac)) {
    return std::nullopt;
  }
  std::array<uint8_t, kAnnouncementSize> bytes;
  std::memcpy(bytes.data(), &packet, sizeof packet);
  return bytes;
}

}  // namespace qx740
