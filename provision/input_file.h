#pragma once
// Reads one of apply's input files (profile, secrets, values) whole, through
// the one whole-file reader (support/whole_file.h), and words what went wrong
// for "<path>: ".

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "provision/profile.h"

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

// A line that holds a NUL: the box's fixed fields end at the first zero
// byte, so "QX\0A" and "QX\0B" would both reach it as "QX".
inline constexpr const char* kNulLine =
    "the line holds a NUL character (a zero byte), where the box would cut the text short";

// Each line of a profile's or a CSV's text that is not text, as a problem on
// its line: one that holds a NUL, or bytes not valid in the file's encoding
// (UTF-16LE after its byte-order mark, else UTF-8, which is also the local
// 8-bit encoding here). Lines end at CR LF, LF or CR, as the readers count
// them; nothing of a line's text is quoted.
void CheckTextLines(const std::string& path, std::string_view bytes,
                    std::vector<InputProblem>& problems);

}  // namespace qx740::provision
