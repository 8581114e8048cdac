/*
 * Runs descriptor handlers and timers in turn on one thread. Each round of Run() polls a snapshot
 * of the watches for at most the time to the nearest timer, calls the handlers of descriptors that
 * have events, then runs the timers that are due. A handler that blocks therefore holds up every
 * other watch and timer.
 */
#include "sim/event_loop.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace qx740::sim {

void EventLoop::Watch(int fd, short events, FdHandler handler) {
  watches_[fd] = {events, std::move(handler)};
}

void EventLoop::Unwatch(int fd) {
  watches_.erase(fd);
}

EventLoop::TimerId EventLoop::After(std::chrono::milliseconds delay, TimerHandler handler) {
  const TimerId id = nextTimer_++;
  timers_[id] = {Clock::now() + delay, std::move(handler)};
  return id;
}

void EventLoop::Cancel(TimerId id) {
  timers_.erase(id);
}

int EventLoop::MsUntilNextTimer() const {
  if (timers_.empty()) return -1;
  auto next = timers_.begin()->second.due;
  for (const auto& [id, timer] : timers_)
    next = std::min(next, timer.due);
  // Rounded up, so that 0.4 ms left waits 1 ms instead of spinning on a zero timeout; an overdue
  // timer gives 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, 60'000));
}

void EventLoop::RunDueTimers() {
  const auto now = Clock::now();
  std::vector<TimerId> due;
  for (const auto& [id, timer] : timers_) {
    if (timer.due <= now) due.push_back(id);
  }
  // Timers run in the order they were set; a handler may cancel a later one.
  for (const TimerId id : due) {
    const auto found = timers_.find(id);
    if (found == timers_.end()) continue;
    // Taken out and erased before the call, since the handler may change timers_ itself.
    TimerHandler handler = std::move(found->second.handler);
    timers_.erase(found);
    handler();
  }
}

void EventLoop::Run() {
  running_ = true;
  while (running_) {
    std::vector<pollfd> fds;
    fds.reserve(watches_.size());
    for (const auto& [fd, watch] : watches_)
      fds.push_back({fd, watch.events, 0});
    const int ready = poll(fds.data(), fds.size(), MsUntilNextTimer());
    if (ready < 0 && errno != EINTR) return;
    for (const auto& p : fds) {
      if (!running_) return;
      if (p.revents == 0) continue;
      // An earlier handler of this round may have dropped or replaced the watch.
      const auto found = watches_.find(p.fd);
      if (found == watches_.end()) continue;
      // A copy, so that a handler that unwatches its own descriptor does not destroy itself while
      // it runs.
      FdHandler handler = found->second.handler;
      handler(p.revents);
    }
    if (running_) RunDueTimers();
  }
}

}  // namespace qx740::sim
