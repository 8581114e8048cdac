#include "cli/box_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "usb/virtual_dir.h"

namespace qx740::cli {
namespace {

// The lock file's name: a hash of the path (paths hold '/' and '#').
std::string LockName(const std::string& path) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char c : path) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  char name[40];
  std::snprintf(name, sizeof name, "box-%016" PRIx64 ".lock", hash);
  return name;
}

}  // namespace

BoxLock::~BoxLock() {
  if (fd_ >= 0) close(fd_);
}

bool BoxLock::TryLock(const std::string& path, std::string& why) {
  // The runtime folder of the virtual boxes is the user's own, closed to
  // others: the locks live beside the boxes' folder.
  if (!EnsureVirtualBoxDirectory(&why)) return false;
  std::string dir = VirtualBoxDirectory();
  while (!dir.empty() && dir.back() == '/')
    dir.pop_back();
  dir = dir.substr(0, dir.rfind('/') + 1);
  const std::string file = dir + LockName(path);
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = "cannot open the lock " + file + ": " + std::strerror(errno);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    if (error != EWOULDBLOCK) why = "cannot lock " + file + ": " + std::strerror(error);
    return false;
  }
  fd_ = fd;
  return true;
}

}  // namespace qx740::cli
