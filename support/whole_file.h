#pragma once
// Reads a file whole, for every file the programs take from a user: firmware
// images, apply's profile, values and secrets, the simulator's access-point
// list, apply's report. The file is opened once, without blocking, and what
// was opened is checked before anything is read: only a regular file has an
// end (a FIFO would hold the program at its opening, a device such as
// /dev/zero would be read for ever), and no gap lies between the check and
// the read. The file may still grow or shrink while it is read: the read
// goes to its end, or one byte past the limit, whatever the size said.
//
// WholeFileReason words a problem for "cannot read <path>: "; callers with
// other sentences word it themselves.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx740 {

struct WholeFileRules {
  size_t maxSize = 0;  // a longer file is refused
  // For a file of secrets: not followed through a symbolic link, the
  // user's own and closed to group and others (anyone else who can read it
  // has the secrets, anyone who can write it can plant others), and read
  // into one buffer of maxSize + 1 bytes that never grows, so that no copy
  // is left behind in freed memory. On a failure the caller wipes it.
  bool privateFile = false;
};

enum class WholeFileProblem {
  kNone,
  kMissing,       // error: ENOENT
  kCannotOpen,    // error: the system's
  kSymbolicLink,  // privateFile only
  kCannotStat,    // error: the system's
  kDirectory,
  kNotRegular,    // a FIFO, a device, a socket
  kNotOwn,        // privateFile only: owner says whose it is
  kOpenToOthers,  // privateFile only: mode says how
  kTooLarge,
  kReadFailed,  // error: the system's
};

struct WholeFileResult {
  WholeFileProblem problem = WholeFileProblem::kNone;
  int error = 0;       // the system's error number (support/opened_file.h)
  uint32_t owner = 0;  // the file's (POSIX uid), once it was opened
  uint32_t mode = 0;   // POSIX st_mode; 0 on Windows
  bool Read() const { return problem == WholeFileProblem::kNone; }
};

// On success bytes holds the file. On failure it is empty, except for a
// private file whose buffer the caller wipes.
WholeFileResult ReadWholeFile(const std::string& path, const WholeFileRules& rules,
                              std::string& bytes);
WholeFileResult ReadWholeFile(const std::string& path, const WholeFileRules& rules,
                              std::vector<uint8_t>& bytes);

// "it is a directory", "it is larger than 4096 bytes", the system's reason.
std::string WholeFileReason(const WholeFileResult& read, size_t maxSize);

}  // namespace qx740
