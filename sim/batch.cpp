#include "sim/batch.h"

#include <utility>

namespace qx740::sim {

Batch::Batch(EventLoop& loop, int boxes, BatchTimes times, BatchHooks hooks)
    : loop_(loop),
      times_(times),
      hooks_(std::move(hooks)),
      stages_(static_cast<size_t>(boxes), Stage::kWaiting) {
  // at() throws when the batch has no boxes, so a constructed batch has at least box 0.
  stages_.at(0) = Stage::kCurrent;
}

Batch::~Batch() {
  if (gapTimer_ != 0) loop_.Cancel(gapTimer_);
  if (idleTimer_ != 0) loop_.Cancel(idleTimer_);
}

const char* Batch::StageName(Stage stage) {
  switch (stage) {
    case Stage::kWaiting:
      return "waiting";
    case Stage::kCurrent:
      return "current";
    case Stage::kLeft:
      return "left";
  }
  return "";
}

bool Batch::Unplug() {
  if (current_ < 0) return false;
  if (idleTimer_ != 0) loop_.Cancel(idleTimer_);
  idleTimer_ = 0;
  const int leaving = current_;
  // Cleared before the leave hook runs, so that a nested Unplug() from the hook returns false.
  current_ = -1;
  stages_[static_cast<size_t>(leaving)] = Stage::kLeft;
  hooks_.leave(leaving);
  const int next = leaving + 1;
  if (next >= static_cast<int>(stages_.size())) {
    hooks_.done();
    return true;
  }
  gapTimer_ = loop_.After(times_.gap, [this, next] {
    gapTimer_ = 0;
    Appear(next);
  });
  return true;
}

void Batch::Appear(int index) {
  current_ = index;
  stages_[static_cast<size_t>(index)] = Stage::kCurrent;
  hooks_.appear(index);
}

void Batch::Activity(int index) {
  if (index != current_ || !times_.leaveAfter) return;
  if (idleTimer_ != 0) loop_.Cancel(idleTimer_);
  idleTimer_ = loop_.After(*times_.leaveAfter, [this] {
    idleTimer_ = 0;
    // A box away for a restart stays the current one; its return starts
    // the idle time again.
    if (current_ >= 0 && hooks_.present(current_)) Unplug();
  });
}

}  // namespace qx740::sim
