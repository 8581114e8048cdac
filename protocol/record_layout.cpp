#include "protocol/record_layout.h"

#include "support/fixed_text.h"

namespace qx740 {

std::string ReadFieldText(const RecordField& field, const uint8_t* record) {
  return GetFixedText(record + field.offset, field.width);
}

int32_t ReadFieldInteger(const RecordField& field, const uint8_t* record) {
  const uint8_t* p = record + field.offset;
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace qx740
