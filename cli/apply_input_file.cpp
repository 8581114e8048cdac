#include "cli/apply_input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "protocol/secret_wipe.h"

namespace qx740::cli {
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

InputFileResult Refused(std::string reason) {
  return {false, std::move(reason)};
}

std::string Mode(mode_t mode) {
  // The mask leaves at most four octal digits, so the text and its zero fit the buffer: 0100644
  // becomes "0644".
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Only the owner may reach a file of secrets; anyone else who can read it
// has the secrets, anyone who can write it can plant others.
std::string PrivateFileProblem(const struct stat& st) {
  const uid_t me = geteuid();
  if (st.st_uid != me) {
    return "belongs to uid " + std::to_string(st.st_uid) + ", not to you (uid " +
           std::to_string(me) + "); it must be your own file";
  }
  if ((st.st_mode & 044) != 0) {
    return "readable by group or others (mode " + Mode(st.st_mode) + "); chmod 600 it";
  }
  if ((st.st_mode & 077) != 0) {
    return "open to group or others (mode " + Mode(st.st_mode) + "); chmod 600 it";
  }
  return {};
}

}  // namespace

InputFileResult ReadInputFile(const std::string& path, InputFileKind kind, size_t maxSize,
                              std::string& bytes) {
  bytes.clear();
  const bool secret = kind == InputFileKind::kPrivate;
  const OpenFile file(path, secret ? O_NOFOLLOW : 0);
  if (file.Get() < 0) {
    if (secret && errno == ELOOP) return Refused("is a symbolic link; give the file itself");
    return Refused(std::string("cannot open: ") + std::strerror(errno));
  }
  struct stat st {};
  if (fstat(file.Get(), &st) != 0)
    return Refused(std::string("cannot read: ") + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return Refused("is a directory");
  if (!S_ISREG(st.st_mode)) return Refused("is not a regular file");
  if (secret) {
    const std::string problem = PrivateFileProblem(st);
    if (!problem.empty()) return Refused(problem);
  }
  const std::string tooLarge = "is larger than " + std::to_string(maxSize) + " bytes";
  if (st.st_size < 0 || static_cast<size_t>(st.st_size) > maxSize) return Refused(tooLarge);

  // A secret goes into one buffer of the largest size allowed, never
  // reallocated, so that it is not copied on the way. Any file may grow
  // while it is read: the read goes on to its end or past the limit.
  bytes.resize(secret ? maxSize + 1 : static_cast<size_t>(st.st_size) + 1);
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got > maxSize) break;
      bytes.resize(std::min(bytes.size() * 2, maxSize + 1));
    }
    const ssize_t n = read(file.Get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      Wipe(bytes);
      return Refused(std::string("cannot read: ") + std::strerror(error));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > maxSize) {
    Wipe(bytes);
    return Refused(tooLarge);
  }
  bytes.resize(got);
  return {true, {}};
}

}  // namespace qx740::cli
