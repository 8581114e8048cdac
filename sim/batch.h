#pragma once
// Plays a batch of boxes on the virtual link, as a production line sees
// them: one box at a time. The first is on the link from the start; when the
// box on the link is unplugged (Unplug(), or by itself once it has been idle
// for the leave-after time after a request), the next appears after the gap.
// A box that is away for a restart is still the one on the link: it comes
// back, not the next.

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "sim/event_loop.h"

namespace qx740::sim {

struct BatchTimes {
  std::chrono::milliseconds gap{500};  // between one box leaving and the next appearing
  // Idle time after a request before the box leaves by itself; none: only Unplug().
  std::optional<std::chrono::milliseconds> leaveAfter;
};

struct BatchHooks {
  std::function<void(int index)> appear;   // put box index on the link
  std::function<void(int index)> leave;    // take it off the link for good
  std::function<bool(int index)> present;  // on the link now (not away restarting)
  std::function<void()> done;              // the last box left
};

class Batch {
 public:
  enum class Stage { kWaiting, kCurrent, kLeft };

  // Box 0 counts as on the link from here on: the caller put it there.
  Batch(EventLoop& loop, int boxes, BatchTimes times, BatchHooks hooks);
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // The box on the link leaves; false when there is none (between two
  // boxes, or after the last).
  bool Unplug();
  // Box index handled a request, went away or came back: its idle time
  // starts again.
  void Activity(int index);

  Stage StageOf(int index) const { return stages_.at(static_cast<size_t>(index)); }
  static const char* StageName(Stage stage);

 private:
  void Appear(int index);

  EventLoop& loop_;
  BatchTimes times_;
  BatchHooks hooks_;
  std::vector<Stage> stages_;
  int current_ = 0;  // -1: none on the link
  EventLoop::TimerId gapTimer_ = 0;
  EventLoop::TimerId idleTimer_ = 0;
};

}  // namespace qx740::sim
