#pragma once
// Watching the link for boxes that come and go, for a run that sets up one
// box after another: the operator plugs a box in, the tool sets it up, the
// operator unplugs it. Each wait polls the search a few times a second and
// ends early on Ctrl+C (the interrupt failure is thrown).

#include <chrono>
#include <set>
#include <string>

namespace qx740::cli {

class BoxWatch {
 public:
  // The first box on the link that is not a box already handled that has
  // not left since; waits until there is one. A box that leaves is
  // forgotten, so a new box in the same USB port (the same path) counts as
  // new.
  std::string WaitForNewBox();

  // Marks the box as handled: it is not taken again until it has left.
  void Handled(const std::string& path) { handled_.insert(path); }

  // Waits until the box's path is (or is not) on the link; false when the
  // limit passed first.
  static bool WaitUntil(const std::string& path, bool present, std::chrono::milliseconds limit);

  // Waits until the box that left (restarting) is back; false when the
  // limit passed or another box appeared first (the operator took it away
  // meanwhile and plugged in the next).
  bool WaitForReturn(const std::string& path, std::chrono::milliseconds limit);

  // Waits until the box's path has left the link, for as long as it takes.
  void WaitGone(const std::string& path);

 private:
  std::set<std::string> handled_;
};

}  // namespace qx740::cli
