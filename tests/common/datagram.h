#pragma once
// A box's announcement as it arrives on the UDP port, for the window's
// tests: texts longer than their fields are cut, as a forged datagram may
// fill them.

#include <QByteArray>
#include <algorithm>
#include <cstring>

#include "discovery/udp_packet.h"

namespace qx740::test {

inline QByteArray Datagram(const QByteArray& version, const QByteArray& mac, int32_t wifi = 0,
                           int32_t bluetooth = 0, const QByteArray& deviceName = {}) {
  UDPpacket udp;
  std::memset(&udp, 0, sizeof udp);
  udp.bluetooth = bluetooth;
  udp.wifi = wifi;
  const auto put = [](uint8_t* field, size_t width, const QByteArray& text) {
    std::memcpy(field, text.constData(), std::min(static_cast<size_t>(text.size()), width));
  };
  put(udp.device_name, sizeof udp.device_name, deviceName);
  put(udp.version, sizeof udp.version, version);
  put(udp.mac, sizeof udp.mac, mac);
  return QByteArray(reinterpret_cast<const char*>(&udp), sizeof udp);
}

}  // namespace qx740::test
