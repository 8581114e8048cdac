/*
 * Names the folder of virtual boxes, creates it, and refuses it unless it is this user's directory
 * and closed to writes by group and others. Both checks share StatIsSafe: one looks at a path, the
 * other at an open descriptor, so the folder checked is the one the caller goes on to use.
 * Failures leave their reason in why, which may be null.
 */
#include "usb/virtual_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qx740 {

std::string VirtualBoxDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] != '\0') return std::string(runtime) + "/qx740/boxes/";
  return "/tmp/qx740-" + std::to_string(getuid()) + "/boxes/";
}

namespace {

// Only this user may be able to add entries: anyone else who could would be
// able to plant a fake box and collect the WiFi passwords sent to it.
bool StatIsSafe(const std::string& dir, const struct stat& st, std::string* why) {
  if (!S_ISDIR(st.st_mode)) {
    if (why) *why = dir + ": not a directory";
    return false;
  }
  if (st.st_uid != getuid()) {
    if (why) *why = dir + ": belongs to another user";
    return false;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    if (why) *why = dir + ": writable by group or others";
    return false;
  }
  return true;
}

}  // namespace

bool VirtualDirectoryIsSafe(const std::string& dir, std::string* why) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) {
    if (why) *why = dir + ": " + std::strerror(errno);
    return false;
  }
  return StatIsSafe(dir, st, why);
}

int OpenSafeVirtualDirectory(const std::string& dir, std::string* why) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // Building the message may change errno, so the code from open is kept and put back for the
    // caller.
    const int error = errno;
    if (why) *why = dir + ": " + std::strerror(error);
    errno = error;
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    if (why) *why = dir + ": " + std::strerror(errno);
    close(fd);
    errno = EPERM;
    return -1;
  }
  if (!StatIsSafe(dir, st, why)) {
    close(fd);
    // Set after close, which may itself change errno.
    errno = EPERM;
    return -1;
  }
  // The caller owns the descriptor from here and must close it.
  return fd;
}

bool EnsureVirtualBoxDirectory(std::string* why) {
  const std::string dir = VirtualBoxDirectory();
  // Makes the parents first, cutting at each '/': /tmp, /tmp/qx740-1000, /tmp/qx740-1000/boxes.
  // Starting at 1 skips the empty prefix before the leading slash.
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    const std::string part = dir.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      if (why) *why = part + ": " + std::strerror(errno);
      return false;
    }
  }
  // EEXIST passed above, so a folder that was already there still has to prove its owner and mode.
  return VirtualDirectoryIsSafe(dir, why);
}

}  // namespace qx740
