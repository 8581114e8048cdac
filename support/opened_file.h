#pragma once
// The system's side of the whole-file reader (support/whole_file.h): a file
// opened for reading and what the system says of it, one implementation per
// platform (support/posix/, support/windows/). The reader's rules (sizes,
// what is refused, the wording) are the same everywhere.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx740 {

enum class FileKind { kRegular, kDirectory, kOther };

struct FileFacts {
  FileKind kind = FileKind::kOther;
  uint64_t size = 0;
  uint32_t owner = 0;  // POSIX: the owner's uid; Windows: 0
  uint32_t mode = 0;   // POSIX: st_mode; Windows: 0
  // The file belongs to this process's user.
  bool ownedByUser = false;
  // Someone other than the owner (and, on Windows, the system and its
  // administrators) may read or change it: POSIX mode bits for group or
  // others, a Windows access list that grants another account, or none.
  bool openToOthers = false;
};

enum class OpenOutcome { kOpened, kMissing, kLink, kFailed };

class OpenedFile {
 public:
  // Opens path for reading without blocking, so that a FIFO does not hold
  // the program. With noFollow a symbolic link (on Windows any reparse
  // point) is refused instead of followed.
  OpenedFile(const std::string& path, bool noFollow);
  ~OpenedFile();
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  OpenOutcome Outcome() const { return outcome_; }
  // The system's error number of the last failure (errno, or a Windows
  // error code).
  int Error() const { return error_; }
  // What the system says of the open file; false with Error() set.
  bool Facts(FileFacts& facts);
  // Reads up to size bytes: the count, 0 at the end, -1 with Error() set.
  int64_t Read(void* buf, size_t size);

 private:
  intptr_t handle_ = -1;
  int error_ = 0;
  OpenOutcome outcome_ = OpenOutcome::kFailed;
};

// The system's text for an error number from OpenedFile::Error().
std::string SystemErrorText(int error);

// Why a private file was refused, in what the platform knows of it: POSIX
// names the owner's uid and the mode, Windows only the fact.
std::string NotOwnReason(uint32_t owner);
std::string OpenToOthersReason(uint32_t mode);

}  // namespace qx740
