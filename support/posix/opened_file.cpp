#include "support/opened_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qx740 {

OpenedFile::OpenedFile(const std::string& path, bool noFollow) {
  const int fd =
      open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
  if (fd >= 0) {
    handle_ = fd;
    outcome_ = OpenOutcome::kOpened;
    return;
  }
  error_ = errno;
  outcome_ = error_ == ENOENT              ? OpenOutcome::kMissing
             : noFollow && error_ == ELOOP ? OpenOutcome::kLink
                                           : OpenOutcome::kFailed;
}

OpenedFile::~OpenedFile() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

bool OpenedFile::Facts(FileFacts& facts) {
  struct stat st {};
  if (fstat(static_cast<int>(handle_), &st) != 0) {
    error_ = errno;
    return false;
  }
  facts.kind = S_ISDIR(st.st_mode)   ? FileKind::kDirectory
               : S_ISREG(st.st_mode) ? FileKind::kRegular
                                     : FileKind::kOther;
  facts.size = st.st_size < 0 ? UINT64_MAX : static_cast<uint64_t>(st.st_size);
  facts.owner = st.st_uid;
  facts.mode = st.st_mode;
  facts.ownedByUser = st.st_uid == geteuid();
  facts.openToOthers = (st.st_mode & 077) != 0;
  return true;
}

int64_t OpenedFile::Read(void* buf, size_t size) {
  for (;;) {
    const ssize_t n = read(static_cast<int>(handle_), buf, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    error_ = errno;
    return -1;
  }
}

std::string SystemErrorText(int error) {
  return std::strerror(error);
}

std::string NotOwnReason(uint32_t owner) {
  return "it belongs to uid " + std::to_string(owner) + ", not to you (uid " +
         std::to_string(geteuid()) + "); it must be your own file";
}

std::string OpenToOthersReason(uint32_t mode) {
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & 07777));
  return std::string((mode & 044) != 0 ? "it is readable by group or others (mode "
                                       : "it is open to group or others (mode ") +
         octal + "); chmod 600 it";
}

}  // namespace qx740
