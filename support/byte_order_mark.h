#pragma once
// The byte-order mark at the start of a text file: UTF-16LE, UTF-8, or
// none (then the file is local 8-bit text). Every reader of a file that a
// person may have saved from an editor (the language file, config.ini,
// apply's profile, values and secrets) tells the encoding by this one rule.

#include <cstddef>
#include <string_view>

namespace qx740 {

enum class TextMark { kNone, kUtf16Le, kUtf8 };

struct ByteOrderMark {
  TextMark mark = TextMark::kNone;
  size_t size = 0;  // bytes of the mark, to skip
};

ByteOrderMark FindByteOrderMark(std::string_view bytes);

}  // namespace qx740
