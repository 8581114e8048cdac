#include "protocol/firmware_read.h"

#include <filesystem>

#include "protocol/firmware_file.h"
#include "support/fixed_text.h"

namespace qx740 {

FirmwareFileRead ReadFirmwareFile(const std::string& path) {
  using Problem = FirmwareFileRead::Problem;
  FirmwareFileRead read;
  read.file = {path, std::filesystem::path(path).filename().string(), {}};
  if (!FirmwareNameFits(read.file.name)) {
    read.problem = Problem::kNameTooLong;
    read.message = TooLongText("file name " + read.file.name, kLargestFirmwareName);
    return read;
  }
  std::vector<uint8_t> bytes;
  const FirmwareFileResult loaded = LoadFirmwareBytes(path, bytes);
  read.file.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  if (loaded.problem == FirmwareFileProblem::kTooLarge) {
    read.problem = Problem::kTooLarge;
    read.message = path + " is larger than 2 GiB";
  } else if (!loaded.Loaded()) {
    read.problem = Problem::kUnreadable;
    read.message = "cannot read " + path + ": " + loaded.reason;
  }
  return read;
}

}  // namespace qx740
