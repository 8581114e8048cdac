#pragma once
// Whether this system can bind a UDP socket on IPv6: where it can, the
// announcement listener must listen there too.

#include <QHostAddress>
#include <QUdpSocket>

namespace qx740::test {

inline bool SystemHasIPv6() {
  QUdpSocket probe;
  return probe.bind(QHostAddress::AnyIPv6, 0);
}

}  // namespace qx740::test
