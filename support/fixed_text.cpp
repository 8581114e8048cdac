#include "support/fixed_text.h"

#include <cstring>

namespace qx740 {

bool PutFixedText(uint8_t* field, size_t width, std::string_view text) {
  std::memset(field, 0, width);
  if (text.size() > width) return false;
  if (!text.empty()) std::memcpy(field, text.data(), text.size());
  return true;
}

std::string GetFixedText(const uint8_t* field, size_t width) {
  const void* zero = std::memchr(field, 0, width);
  const size_t len = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - field) : width;
  return std::string(reinterpret_cast<const char*>(field), len);
}

std::string TooLongText(std::string_view field, size_t limit) {
  return "The " + std::string(field) + " is longer than " + std::to_string(limit) + " bytes.";
}

}  // namespace qx740
