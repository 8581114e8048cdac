#pragma once
// Texts from outside the program (a box's replies, announcements from the
// network, names in the box folder) are shown, never obeyed: control
// characters that could drive a terminal (C0, DEL, C1) or reorder what is
// drawn (bidirectional embeddings, overrides and isolates) become '?', so
// that a box cannot retitle or clear a terminal, nor make "LIVE-1.0" read
// "0.1-EVIL". This is the rule on UTF-8 bytes, with no Qt; shown_text.h
// adds the same for QString.

#include <cstddef>
#include <string>
#include <string_view>

namespace qx740 {

// C0 controls other than TAB, DEL, C1 controls (U+0080..U+009F), and the
// bidirectional controls U+202A..U+202E and U+2066..U+2069.
bool IsUnsafeToShow(char32_t c);

enum class LineBreaks {
  kReplace,  // one line: LF and CR become '?' too
  kKeep,     // LF, and CR right before LF, stay
  kEscape,   // one line: CR LF and LF become the two characters "\n", a lone CR "\r"
};

inline constexpr char kShownInstead = '?';

// How one character c (followed by next, 0 at the end) is shown: as it is,
// as kShownInstead, or as an escape that stands for `taken` characters (CR LF
// is one line break).
struct ShownCharacter {
  enum Kind { kAsIs, kReplaced, kEscaped } kind = kAsIs;
  std::string_view escape;
  size_t taken = 1;
};
ShownCharacter ShowCharacter(char32_t c, char32_t next, LineBreaks breaks);

// The text with every character that IsUnsafeToShow replaced by '?' (line
// breaks as `breaks` says), for UTF-8 bytes. A byte that is no part of a
// valid UTF-8 sequence stays as it is (the terminal shows what it makes of
// it), unless it lies in 0x80..0x9F: an 8-bit terminal reads those as C1
// controls (0x9B starts a control sequence).
std::string ShownText(std::string_view utf8, LineBreaks breaks = LineBreaks::kReplace);

// Whether bytes are well-formed UTF-8: no stray or missing continuation
// byte, no overlong form, no surrogate, nothing past U+10FFFF.
bool IsWellFormedUtf8(std::string_view bytes);

// JSON text (valid UTF-8) with DEL, the C1 and the bidirectional controls
// written as \u escapes (JSON writers escape C0 controls themselves). Outside
// strings JSON holds only ASCII, so this changes no value: a parser reads
// the same document, a terminal that shows it meets no control.
std::string EscapeUnsafeInJson(std::string_view json);

}  // namespace qx740
