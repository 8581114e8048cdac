#pragma once
// Announces the simulated boxes on the network the way real boxes do: one
// 92-byte UDPpacket per box every interval, each box from its own loopback
// source address; optionally salted with datagrams of the wrong length.

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sim/event_loop.h"

namespace qx740::sim {

struct AnnouncedBox {
  int32_t bluetooth = 0;
  int32_t wifi = 0;
  std::string device_name;
  std::string version;  // cut to its 32-byte field when longer
  std::string mac;
  std::function<bool()> present;  // a box that is away stays silent
};

class Announcer {
 public:
  Announcer(EventLoop& loop, sockaddr_in target, std::chrono::milliseconds interval,
            int garbageDatagrams, uint32_t seed);
  ~Announcer();
  Announcer(const Announcer&) = delete;
  Announcer& operator=(const Announcer&) = delete;

  // Opens the box's sending socket bound to source; when that address cannot
  // be bound the box sends from any address and warning says so.
  bool AddBox(AnnouncedBox box, in_addr source, std::string* warning, std::string* why);
  // Sends the first round now and keeps going every interval.
  void Start();

 private:
  struct Sender {
    AnnouncedBox box;
    int fd;
  };
  void Round();
  void SendGarbage(int fd);

  EventLoop& loop_;
  sockaddr_in target_;
  std::chrono::milliseconds interval_;
  int garbageLeft_;
  int garbageSent_ = 0;
  std::mt19937 random_;
  std::vector<Sender> senders_;
};

// Parses "a.b.c.d:port".
bool ParseIpv4Endpoint(const std::string& text, sockaddr_in& out);

}  // namespace qx740::sim
