#include "protocol/firmware_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qx740 {
namespace {

class OpenFile {
 public:
  explicit OpenFile(const std::string& path)
      : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

FirmwareFileResult Problem(std::vector<uint8_t>& bytes, FirmwareFileProblem problem,
                           std::string reason) {
  bytes.clear();
  bytes.shrink_to_fit();
  return {problem, std::move(reason)};
}

std::string TooLarge() {
  return "it is larger than " + std::to_string(kLargestFirmwareFile) + " bytes";
}

}  // namespace

FirmwareFileResult LoadFirmwareBytes(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  const OpenFile file(path);
  if (file.Get() < 0) return Problem(bytes, FirmwareFileProblem::kCannotOpen, std::strerror(errno));
  struct stat st {};
  if (fstat(file.Get(), &st) != 0)
    return Problem(bytes, FirmwareFileProblem::kReadFailed, std::strerror(errno));
  if (S_ISDIR(st.st_mode))
    return Problem(bytes, FirmwareFileProblem::kDirectory, "it is a directory");
  if (!S_ISREG(st.st_mode))
    return Problem(bytes, FirmwareFileProblem::kNotRegular, "it is not a regular file");
  if (st.st_size > kLargestFirmwareFile)
    return Problem(bytes, FirmwareFileProblem::kTooLarge, TooLarge());

  // The file may still grow or shrink while it is read: the read goes to
  // its end, whatever the size said.
  bytes.resize(static_cast<size_t>(st.st_size) + 1);
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (static_cast<int64_t>(got) > kLargestFirmwareFile)
        return Problem(bytes, FirmwareFileProblem::kTooLarge, TooLarge());
      bytes.resize(bytes.size() * 2);
    }
    const ssize_t n = read(file.Get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Problem(bytes, FirmwareFileProblem::kReadFailed, std::strerror(errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (static_cast<int64_t>(got) > kLargestFirmwareFile)
    return Problem(bytes, FirmwareFileProblem::kTooLarge, TooLarge());
  bytes.resize(got);
  return {};
}

}  // namespace qx740
