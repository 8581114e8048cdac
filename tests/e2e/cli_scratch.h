#pragma once
// What the qx740ctl tests share besides running it: a private directory
// with no boxes in it, and a text as the frame dump shows it.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace qx740::e2e {

// A private directory with no boxes in it: the link finds nothing.
class EmptyRuntimeDir {
 public:
  EmptyRuntimeDir() {
    std::string pattern = "/tmp/qx740-cli-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~EmptyRuntimeDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  EmptyRuntimeDir(const EmptyRuntimeDir&) = delete;
  EmptyRuntimeDir& operator=(const EmptyRuntimeDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A text as the frame dump shows it: its bytes as lower-case hex, each
// followed by a space (the dump puts a space before every byte).
inline std::string HexOf(const std::string& text) {
  std::string hex;
  char cell[4];
  for (const unsigned char c : text) {
    std::snprintf(cell, sizeof cell, " %02x", c);
    hex += cell;
  }
  return hex;
}

}  // namespace qx740::e2e
