#include "support/fixed_text.h"

#include <cstring>

#include "support/fixed_texts.h"

namespace qx740 {

bool PutFixedText(uint8_t* field, size_t width, std::string_view text) {
  std::memset(field, 0, width);
  // A text of exactly width bytes fits and leaves no zero byte; GetFixedText then returns the
  // whole field.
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
  // The window's wording, its two marks filled in one pass, so that a field
  // name holding "%2" stays as it is.
  const std::string_view pattern = English(Msg::kTooLong);
  const std::string number = std::to_string(limit);
  std::string text;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char mark = pattern[i] == '%' && i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (mark == '1' || mark == '2') {
      text += mark == '1' ? field : std::string_view(number);
      ++i;
    } else {
      text += pattern[i];
    }
  }
  return text;
}

}  // namespace qx740
