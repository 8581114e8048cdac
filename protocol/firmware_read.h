#pragma once
// A firmware file read whole, before anything is sent, so that what is sent
// is what was read and checked: the 32-byte name rule, the size bound.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx740 {

// A firmware file as it will be sent.
struct FirmwareFile {
  std::string path;  // as given
  std::string name;  // the base name, as the box receives it
  // Read once, before anything is sent; every listing of the same file
  // shares these bytes.
  std::shared_ptr<const std::vector<uint8_t>> bytes =
      std::make_shared<const std::vector<uint8_t>>();

  const std::vector<uint8_t>& Bytes() const { return *bytes; }
};

// One listed file read as it will be sent, or why it cannot be: the name
// too long for the box, the file too large, or unreadable.
struct FirmwareFileRead {
  enum class Problem { kNone, kNameTooLong, kTooLarge, kUnreadable };
  Problem problem = Problem::kNone;
  std::string message;  // the whole sentence, naming the file
  FirmwareFile file;
};
FirmwareFileRead ReadFirmwareFile(const std::string& path);

}  // namespace qx740
