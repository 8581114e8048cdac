#include "usb/virtual_dir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "support/file_descriptor.h"

namespace qx740 {

std::string RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] != '\0') return std::string(runtime) + "/qx740/";
  return "/tmp/qx740-" + std::to_string(getuid()) + "/";
}

std::string VirtualBoxDirectory() {
  return RuntimeFolder() + "boxes/";
}

namespace {

// A folder that should be ours is another user's: in /tmp anyone can make
// /tmp/qx740-<uid> first, and only a folder nobody else can write in gets
// round that, so the message names the owner and XDG_RUNTIME_DIR.
std::string ForeignOwner(std::string dir, uid_t owner) {
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  std::string who = "uid " + std::to_string(owner);
  passwd entry{};
  passwd* found = nullptr;
  char names[1024];
  if (getpwuid_r(owner, &entry, names, sizeof names, &found) == 0 && found != nullptr) {
    who = std::string(found->pw_name) + " (" + who + ")";
  }
  return dir + ": belongs to another user, " + who +
         "; set XDG_RUNTIME_DIR to a folder of your own (such as /run/user/" +
         std::to_string(getuid()) + ", mode 0700), or have " + dir + " removed";
}

// Only this user may be able to add entries: anyone else who could would be
// able to plant a fake box and collect the WiFi passwords sent to it.
bool StatIsSafe(const std::string& dir, const struct stat& st, std::string* why) {
  if (!S_ISDIR(st.st_mode)) {
    if (why) *why = dir + ": not a directory";
    return false;
  }
  if (st.st_uid != getuid()) {
    if (why) *why = ForeignOwner(dir, st.st_uid);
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
  FileDescriptor fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) {
    const int error = errno;
    if (why) *why = dir + ": " + std::strerror(error);
    errno = error;
    return -1;
  }
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0) {
    if (why) *why = dir + ": " + std::strerror(errno);
    errno = EPERM;
    return -1;
  }
  if (!StatIsSafe(dir, st, why)) {
    errno = EPERM;
    return -1;
  }
  return fd.Release();
}

namespace {

// Opens (making them where missing) the runtime folder and, with boxes, the
// boxes/ folder in it; see OpenOwnVirtualBoxDirectory.
int OpenOwnFolders(bool boxes, std::string* why) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const bool inRuntime = runtime != nullptr && runtime[0] != '\0';
  // XDG_RUNTIME_DIR is the user's own by definition; /tmp is everybody's.
  const std::string base = inRuntime ? std::string(runtime) : std::string("/tmp");
  const std::string first = inRuntime ? "qx740" : "qx740-" + std::to_string(getuid());
  FileDescriptor parent(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.Valid()) {
    if (why) *why = base + ": " + std::strerror(errno);
    return -1;
  }
  std::string path = base;
  std::vector<std::string> names = {first};
  if (boxes) names.emplace_back("boxes");
  for (const std::string& name : names) {
    path += "/" + name;
    if (mkdirat(parent.Get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
      if (why) *why = path + ": " + std::strerror(errno);
      return -1;
    }
    FileDescriptor fd(
        openat(parent.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const int error = errno;
    if (!fd.Valid()) {
      if (why) {
        *why =
            path + (error == ELOOP || error == ENOTDIR ? ": a symbolic link or not a directory"
                                                       : ": " + std::string(std::strerror(error)));
      }
      return -1;
    }
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      if (why) *why = path + ": not a directory";
      return -1;
    }
    if (st.st_uid != getuid()) {
      if (why) *why = ForeignOwner(path, st.st_uid);
      return -1;
    }
    // Ours: nobody else may even look in (names of boxes, a moment's
    // window to plant one).
    if ((st.st_mode & 07777) != 0700 && fchmod(fd.Get(), 0700) != 0) {
      if (why) *why = path + ": " + std::strerror(errno);
      return -1;
    }
    parent = std::move(fd);
  }
  return parent.Release();
}

}  // namespace

int OpenOwnVirtualBoxDirectory(std::string* why) {
  return OpenOwnFolders(/*boxes=*/true, why);
}

int OpenOwnRuntimeFolder(std::string* why) {
  return OpenOwnFolders(/*boxes=*/false, why);
}

bool EnsureVirtualBoxDirectory(std::string* why) {
  return FileDescriptor(OpenOwnVirtualBoxDirectory(why)).Valid();
}

}  // namespace qx740
