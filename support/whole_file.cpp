#include "support/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qx740 {
namespace {

class OpenFile {
 public:
  OpenFile(const std::string& path, int flags)
      : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags)) {}
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

template <class Bytes>
WholeFileResult ReadInto(const std::string& path, const WholeFileRules& rules, Bytes& bytes) {
  bytes.clear();
  WholeFileResult result;
  const auto refuse = [&](WholeFileProblem problem, int error = 0) {
    result.problem = problem;
    result.error = error;
    // A private buffer is left for the caller to wipe; freeing it here would
    // leave the secret in freed memory.
    if (!rules.privateFile) {
      bytes.clear();
      bytes.shrink_to_fit();
    }
    return result;
  };
  const OpenFile file(path, rules.privateFile ? O_NOFOLLOW : 0);
  if (file.Get() < 0) {
    const int error = errno;
    if (error == ENOENT) return refuse(WholeFileProblem::kMissing, error);
    if (rules.privateFile && error == ELOOP) return refuse(WholeFileProblem::kSymbolicLink);
    return refuse(WholeFileProblem::kCannotOpen, error);
  }
  struct stat st {};
  if (fstat(file.Get(), &st) != 0) return refuse(WholeFileProblem::kCannotStat, errno);
  result.owner = st.st_uid;
  result.mode = st.st_mode;
  if (S_ISDIR(st.st_mode)) return refuse(WholeFileProblem::kDirectory);
  if (!S_ISREG(st.st_mode)) return refuse(WholeFileProblem::kNotRegular);
  if (rules.privateFile) {
    if (st.st_uid != geteuid()) return refuse(WholeFileProblem::kNotOwn);
    if ((st.st_mode & 077) != 0) return refuse(WholeFileProblem::kOpenToOthers);
  }
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > rules.maxSize)
    return refuse(WholeFileProblem::kTooLarge);

  bytes.resize(rules.privateFile ? rules.maxSize + 1 : static_cast<size_t>(st.st_size) + 1);
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got > rules.maxSize) break;
      bytes.resize(std::min(bytes.size() * 2, rules.maxSize + 1));
    }
    const ssize_t n = read(file.Get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(WholeFileProblem::kReadFailed, errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > rules.maxSize) return refuse(WholeFileProblem::kTooLarge);
  bytes.resize(got);
  return result;
}

}  // namespace

WholeFileResult ReadWholeFile(const std::string& path, const WholeFileRules& rules,
                              std::string& bytes) {
  return ReadInto(path, rules, bytes);
}

WholeFileResult ReadWholeFile(const std::string& path, const WholeFileRules& rules,
                              std::vector<uint8_t>& bytes) {
  return ReadInto(path, rules, bytes);
}

namespace {

std::string Mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

std::string WholeFileReason(const WholeFileResult& read, size_t maxSize) {
  switch (read.problem) {
    case WholeFileProblem::kNone:
      return {};
    case WholeFileProblem::kSymbolicLink:
      return "it is a symbolic link; give the file itself";
    case WholeFileProblem::kDirectory:
      return "it is a directory";
    case WholeFileProblem::kNotRegular:
      return "it is not a regular file";
    case WholeFileProblem::kNotOwn:
      return "it belongs to uid " + std::to_string(read.owner) + ", not to you (uid " +
             std::to_string(geteuid()) + "); it must be your own file";
    case WholeFileProblem::kOpenToOthers:
      return ((read.mode & 044) != 0 ? "it is readable by group or others (mode "
                                     : "it is open to group or others (mode ") +
             Mode(read.mode) + "); chmod 600 it";
    case WholeFileProblem::kTooLarge:
      return "it is larger than " + std::to_string(maxSize) + " bytes";
    case WholeFileProblem::kMissing:
    case WholeFileProblem::kCannotOpen:
    case WholeFileProblem::kCannotStat:
    case WholeFileProblem::kReadFailed:
      break;
  }
  return std::strerror(read.error);
}

}  // namespace qx740
