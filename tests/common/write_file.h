#pragma once
// Writes a test's input file whole; false when it could not be written.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace qx740::test {

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace qx740::test
