/*
 * Polls the link by repeated searches, 200 ms apart, and compares the paths found with the set of
 * boxes already handled. A caller takes a path from WaitForNewBox, marks it with Handled, and ends
 * with WaitGone so that the path counts as new again.
 */
#include "cli/box_watch.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "cli/box_session.h"
#include "cli/interrupt.h"

namespace qx740::cli {
namespace {

// Often enough that the operator sees no lag, seldom enough to cost nothing.
constexpr std::chrono::milliseconds kPollInterval{200};

bool Contains(const std::vector<std::string>& boxes, const std::string& path) {
  return std::find(boxes.begin(), boxes.end(), path) != boxes.end();
}

}  // namespace

std::string BoxWatch::WaitForNewBox() {
  for (;;) {
    StopIfInterrupted();
    const auto boxes = FindBoxPaths();
    std::erase_if(handled_, [&](const std::string& path) { return !Contains(boxes, path); });
    for (const auto& path : boxes) {
      if (!handled_.contains(path)) return path;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool BoxWatch::WaitUntil(const std::string& path, bool present, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    StopIfInterrupted();
    // Tested before the deadline, so even a limit of zero gets one search.
    if (Contains(FindBoxPaths(), path) == present) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool BoxWatch::WaitForReturn(const std::string& path, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    StopIfInterrupted();
    const auto boxes = FindBoxPaths();
    // Tested first, so the return of path wins when another box shows up in the same search.
    if (Contains(boxes, path)) return true;
    const bool another = std::any_of(boxes.begin(), boxes.end(), [&](const std::string& box) {
      return !handled_.contains(box);
    });
    if (another || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

void BoxWatch::WaitGone(const std::string& path) {
  // The hour is only a slice: when it runs out the wait starts again, and Ctrl+C is noticed at
  // each poll.
  while (!WaitUntil(path, false, std::chrono::hours(1))) {
  }
  handled_.erase(path);
}

}  // namespace qx740::cli
