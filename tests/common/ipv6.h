#pragma once
// Whether this system can bind a UDP socket on IPv6: where it can, the
// announcement listener must listen there too.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qx740::test {

inline bool SystemHasIPv6() {
  const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int only = 1;
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
  sockaddr_in6 any{};
  any.sin6_family = AF_INET6;
  any.sin6_addr = in6addr_any;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
  ::close(fd);
  return bound;
}

}  // namespace qx740::test
