#include "cli/last_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/whole_file.h"
#include "usb/virtual_dir.h"

namespace qx740::cli {
namespace {

constexpr const char* kFileName = "last-list.json";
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
  const std::string text = nlohmann::json{{"boxes", boxes}}.dump() + "\n";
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
  const auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object() || !parsed.contains("boxes") || !parsed["boxes"].is_array()) {
    return std::nullopt;
  }
  std::vector<std::string> boxes;
  for (const auto& box : parsed["boxes"]) {
    if (!box.is_string()) return std::nullopt;
    boxes.push_back(box.get<std::string>());
  }
  return boxes;
}

}  // namespace qx740::cli
