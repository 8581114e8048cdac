#pragma once
// Reads one of apply's input files (profile, secrets, values) whole, through
// the one whole-file reader (support/whole_file.h), and words what went wrong
// for "<path>: ".

#include <cstddef>
#include <string>

namespace qx740::provision {

enum class InputFileKind {
  kPlain,
  // The secrets file: not followed through a symbolic link, the user's own,
  // and closed to group and others; read into one buffer that never grows,
  // so that no copy is left behind in freed memory.
  kPrivate,
};

struct InputFileResult {
  bool ok = false;
  std::string reason;  // why not, in words that follow "<path>: "
};

// Reads at most maxSize bytes; a longer file is refused.
InputFileResult ReadInputFile(const std::string& path, InputFileKind kind, size_t maxSize,
                              std::string& bytes);

}  // namespace qx740::provision
