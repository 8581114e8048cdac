#include "cli/last_list.h"

#include <fcntl.h>
#include <unistd.h>

#include "support/whole_file.h"
#include "usb/virtual_dir.h"

namespace qx740::cli {
namespace {

// The paths, each ended by a zero byte: no path holds one, and a path is
// bytes (a socket's name need not be UTF-8), kept as they are.
constexpr const char* kFileName = "last-list";
// Far more than any list of box paths; a bound keeps a planted huge file
// from being read.
constexpr size_t kLargestFile = 1 << 20;

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

void RememberNumbering(const std::vector<std::string>& boxes) {
  std::string why;
  const Descriptor folder{OpenOwnRuntimeFolder(&why)};
  if (folder.fd < 0) return;
  // Written beside and renamed over, so that a reader sees the old list or
  // the new one whole; two runs at once leave one of theirs.
  const std::string temporary = std::string(kFileName) + "." + std::to_string(getpid());
  std::string text;
  for (const std::string& box : boxes)
    text += box + '\0';
  bool written = false;
  {
    const Descriptor file{openat(folder.fd, temporary.c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)};
    written = file.fd >= 0 && WriteAll(file.fd, text);
  }
  if (!written || renameat(folder.fd, temporary.c_str(), folder.fd, kFileName) != 0) {
    unlinkat(folder.fd, temporary.c_str(), 0);
  }
}

std::optional<std::vector<std::string>> LastNumbering() {
  std::string folder = RuntimeFolder();
  folder.pop_back();
  if (!VirtualDirectoryIsSafe(folder, nullptr)) return std::nullopt;
  std::string text;
  // Only a file of this user's own, as it wrote it (mode 0600, no link).
  const WholeFileRules rules{kLargestFile, /*privateFile=*/true};
  if (!ReadWholeFile(folder + "/" + kFileName, rules, text).Read()) return std::nullopt;
  if (!text.empty() && text.back() != '\0') return std::nullopt;  // not written whole
  std::vector<std::string> boxes;
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\0', start);
    boxes.push_back(text.substr(start, end - start));
  }
  return boxes;
}

}  // namespace qx740::cli
