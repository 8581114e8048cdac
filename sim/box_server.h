#pragma once
// Serves one simulated box on the virtual link: a listening SOCK_SEQPACKET
// socket in the box directory, spoken to in the messages of
// usb/virtual_wire.h:
//
//   [0x01][request frame]    one request frame, handed to the box model
//   [0x02][u32 capacity LE]  a read: answered by [0x81][<= capacity bytes]
//   [0x03]                   cancels the connection's outstanding read
//
// Like the box's USB IN endpoint, the box keeps its reply bytes in one queue
// of its own, not per connection: a reply that is ready while no read waits
// (the host timed out, or closed) stays there for the next read, on any
// connection; a reply longer than a read gives the rest to the next one.
// One data message never holds bytes of two replies. Of several programs
// connected at once, each gets the replies it asked for, until it gives up a
// read or closes; then they are for anyone. The queue is bounded
// like the gadget's own buffering; beyond it the oldest replies are dropped.
// While the box is away (restarting, unplugged) its socket is gone from the
// directory, and its queue with it: a real box that restarts loses it too.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/event_loop.h"
#include "sim/model/box_model.h"

namespace qx740::sim {

struct BoxServerTimes {
  std::chrono::milliseconds restart{3000};  // away after a restart
  std::chrono::milliseconds replug{5000};   // away after an unplug
};

class BoxServer {
 public:
  // Reply bytes the box holds at most, like the gadget's buffering.
  static constexpr size_t kQueueLimit = 64 * 1024;

  // onChange runs after every request the box handled and whenever the box
  // leaves or returns, before any reply goes out.
  BoxServer(EventLoop& loop, std::string name, std::string socketPath, BoxModel& model,
            BoxServerTimes times, std::function<void()> onChange, bool verbose);
  ~BoxServer();
  BoxServer(const BoxServer&) = delete;
  BoxServer& operator=(const BoxServer&) = delete;

  // Binds and removes the socket through this open directory (which must
  // outlive the server) rather than by its path, so that a folder swapped
  // in on the way cannot redirect it.
  void BindThrough(int dirFd) { dirFd_ = dirFd; }

  // Creates the socket; false with a reason when it cannot.
  bool Open(std::string* why);
  // Removes the socket, drops every connection and the queued reply bytes.
  void Close();
  // Leaves the link for good: closes, and neither a planned return (after a
  // restart) nor a reply still on its way brings the box back.
  void Unplug();

  const std::string& Name() const { return name_; }
  const std::string& SocketPath() const { return path_; }
  bool Present() const { return listenFd_ >= 0; }
  // How many times a host opened the box and spoke to it, for tests of how
  // often a program opens it; a connection that only looks whether the box
  // is there (the link's search does) is no open.
  uint64_t Opens() const { return opens_; }

 private:
  struct Connection {
    uint64_t serial = 0;   // tells a later connection on a reused descriptor apart
    uint64_t cancels = 0;  // reads it gave up
    uint32_t wants = 0;    // capacity of the outstanding read; 0: none
    bool spoke = false;    // sent a message: an open, for Opens()
  };
  // Who asked for a reply: the connection, and how many reads it had given up.
  struct Origin {
    uint64_t serial = 0;
    uint64_t cancels = 0;
  };
  struct Reply {
    std::vector<uint8_t> bytes;
    size_t taken = 0;  // bytes already read
    Origin origin;
  };

  void Accept();
  void OnReadable(int fd, short revents);
  void OnFrame(int fd, const uint8_t* frame, size_t size);
  void OnReadRequest(int fd, uint32_t capacity);
  void OnCancel(int fd);
  void StopReading(int fd);
  void Finish(uint64_t presence, Origin origin, const BoxAnswer& answer);
  void Enqueue(std::vector<uint8_t> bytes, Origin origin);
  void Serve();
  bool MayTake(const Reply& reply, uint64_t serial) const;
  void Drop(int fd);
  void LeaveOnceRead(AwayReason reason);
  void GoAway(AwayReason reason);

  EventLoop& loop_;
  std::string name_;
  std::string path_;
  int dirFd_ = -1;
  // The path that bind, connect and unlink use: through dirFd_ when set.
  std::string BindPath() const;
  void Unlink() const;
  BoxModel& model_;
  BoxServerTimes times_;
  std::function<void()> onChange_;
  bool verbose_;
  int listenFd_ = -1;
  std::map<int, Connection> connections_;
  uint64_t nextSerial_ = 1;
  uint64_t opens_ = 0;
  std::deque<int> readers_;  // connections with an outstanding read, oldest first
  std::deque<Reply> replies_;
  size_t queuedBytes_ = 0;
  // Counts the box's stays on the link, so that a reply delayed past a
  // restart is lost with the rest of the queue.
  uint64_t presence_ = 1;
  AwayReason leaving_ = AwayReason::kNone;  // leaves once its last reply is read
  EventLoop::TimerId leaveTimer_ = 0;
  EventLoop::TimerId returnTimer_ = 0;
  bool gone_ = false;  // unplugged for good
};

}  // namespace qx740::sim
