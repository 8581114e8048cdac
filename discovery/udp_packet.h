#pragma once
// The 92-byte announcement datagram that boxes send to UDP port 8899.

#include <cstdint>

#pragma pack(push, 1)
struct UDPpacket {
  int32_t bluetooth;  // > 0: the box has Bluetooth
  int32_t wifi;       // > 0: the box has WiFi
  uint8_t device_name[32];
  uint8_t version[32];
  uint8_t mac[20];
};
#pragma pack(pop)
static_assert(sizeof(UDPpacket) == 92);

inline constexpr int kAnnouncePort = 8899;
