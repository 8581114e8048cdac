#pragma once
// A single-threaded poll() loop with descriptor watches and one-shot timers,
// so that a delayed reply of one box never holds up the others.

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

namespace qx740::sim {

class EventLoop {
 public:
  using Clock = std::chrono::steady_clock;
  using FdHandler = std::function<void(short revents)>;
  using TimerHandler = std::function<void()>;
  using TimerId = uint64_t;

  // Replaces any earlier watch of fd.
  void Watch(int fd, short events, FdHandler handler);
  void Unwatch(int fd);

  TimerId After(std::chrono::milliseconds delay, TimerHandler handler);
  void Cancel(TimerId id);

  // Runs until Stop(); handlers may watch, unwatch, add and cancel freely.
  void Run();
  void Stop() { running_ = false; }

 private:
  struct Watch_ {
    short events;
    FdHandler handler;
  };
  struct Timer {
    Clock::time_point due;
    TimerHandler handler;
  };
  void RunDueTimers();
  int MsUntilNextTimer() const;

  std::map<int, Watch_> watches_;
  std::map<TimerId, Timer> timers_;
  TimerId nextTimer_ = 1;
  bool running_ = false;
};

}  // namespace qx740::sim
