#pragma once
// Reads a firmware file whole, for the window and the command-line tool
// alike, through the one whole-file reader (support/whole_file.h: opened
// once, without blocking, checked before it is read), and words what went
// wrong for "cannot read <path>: ".

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/records.h"

namespace qx740 {

// The box learns sizes and offsets as signed 32-bit values.
inline constexpr int64_t kLargestFirmwareFile = std::numeric_limits<int32_t>::max();

// The box takes a file's name (local 8-bit bytes) in a fixed field.
inline constexpr size_t kLargestFirmwareName = sizeof(TFileInfo::filename);
inline bool FirmwareNameFits(std::string_view name) {
  return name.size() <= kLargestFirmwareName;
}

enum class FirmwareFileProblem {
  kNone,
  kCannotOpen,  // reason: the system's
  kDirectory,
  kNotRegular,  // a FIFO, a device, a socket
  kTooLarge,    // larger than kLargestFirmwareFile
  kReadFailed,  // reason: the system's
};

struct FirmwareFileResult {
  FirmwareFileProblem problem = FirmwareFileProblem::kNone;
  std::string reason;  // why, in words that follow "cannot read <path>: "
  bool Loaded() const { return problem == FirmwareFileProblem::kNone; }
};

// Reads the file at path (local 8-bit bytes) into bytes. On failure bytes
// is empty.
FirmwareFileResult LoadFirmwareBytes(const std::string& path, std::vector<uint8_t>& bytes);

}  // namespace qx740
