#pragma once
// A record of plain fields as the bytes that go on the wire.

#include <cstdint>
#include <type_traits>
#include <vector>

namespace qx740::test {

template <typename Record>
std::vector<uint8_t> RecordBytes(const Record& record) {
  static_assert(std::is_trivially_copyable_v<Record>);
  const auto* p = reinterpret_cast<const uint8_t*>(&record);
  return std::vector<uint8_t>(p, p + sizeof record);
}

}  // namespace qx740::test
