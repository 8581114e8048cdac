#pragma once
// One process serves a box at a time: an exclusive lock per box path, held
// for a box's whole series of exchanges, so that two runs on one machine
// never mix their requests (or their uploads) on one box. The lock is the
// kernel's (flock on a file in the user's runtime folder): it goes with the
// process that holds it, however that process ends.

#include <string>

namespace qx740::cli {

class BoxLock {
 public:
  BoxLock() = default;
  ~BoxLock();
  BoxLock(const BoxLock&) = delete;
  BoxLock& operator=(const BoxLock&) = delete;

  // Takes the lock of path without waiting; false when another process
  // holds it (why empty) or it cannot be had (why says so).
  bool TryLock(const std::string& path, std::string& why);
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace qx740::cli
