#pragma once
// Serves one simulated box on the virtual link: a listening SOCK_SEQPACKET
// socket in the box directory; each message on an accepted connection is
// one request frame, answered by one reply message. While the box is away
// (restarting, unplugged) its socket is gone from the directory.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "sim/event_loop.h"
#include "sim/model/box_model.h"

namespace qx740::sim {

struct BoxServerTimes {
  std::chrono::milliseconds restart{3000};  // away after a restart
  std::chrono::milliseconds replug{5000};   // away after an unplug
};

class BoxServer {
 public:
  // on_change runs after every request the box handled and whenever the box
  // leaves or returns, before any reply goes out.
  BoxServer(EventLoop& loop, std::string name, std::string socket_path, BoxModel& model,
            BoxServerTimes times, std::function<void()> on_change, bool verbose);
  ~BoxServer();
  BoxServer(const BoxServer&) = delete;
  BoxServer& operator=(const BoxServer&) = delete;

  // Creates the socket; false with a reason when it cannot.
  bool Open(std::string* why);
  // Removes the socket and drops every connection.
  void Close();

  const std::string& Name() const { return name_; }
  const std::string& SocketPath() const { return path_; }
  bool Present() const { return listen_fd_ >= 0; }

 private:
  void Accept();
  void OnReadable(int fd, short revents);
  void Send(int fd, const std::vector<uint8_t>& reply);
  void Finish(int fd, uint64_t serial, const BoxAnswer& answer);
  void Drop(int fd);
  void GoAway(AwayReason reason);

  EventLoop& loop_;
  std::string name_;
  std::string path_;
  BoxModel& model_;
  BoxServerTimes times_;
  std::function<void()> on_change_;
  bool verbose_;
  int listen_fd_ = -1;
  // Open connections by descriptor, each with a serial number, so that a
  // delayed reply never goes to a later connection that reuses the descriptor.
  std::map<int, uint64_t> connections_;
  uint64_t next_serial_ = 1;
  EventLoop::TimerId return_timer_ = 0;
};

}  // namespace qx740::sim
