#pragma once
// Texts in fixed byte fields of the box's records: copied to the start of a
// zero-filled field with no terminator of their own; read back up to the
// first zero byte. A text longer than its field is refused, never cut.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx740 {

// Zero-fills the field, then copies text into it. Returns false and leaves
// the field all zero when text is longer than width.
bool PutFixedText(uint8_t* field, size_t width, std::string_view text);

// The field's bytes up to the first zero byte, or all of them.
std::string GetFixedText(const uint8_t* field, size_t width);

// How a text that does not fit is refused: "The <field> is longer than
// <limit> bytes.", field in local 8-bit text.
std::string TooLongText(std::string_view field, size_t limit);

}  // namespace qx740
