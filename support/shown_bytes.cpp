#include "support/shown_bytes.h"

#include <cstdint>
#include <cstdio>

namespace qx740 {
namespace {

constexpr std::string_view kNewlineEscape = "\\n";
constexpr std::string_view kReturnEscape = "\\r";

bool IsBidiControl(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// One UTF-8 sequence at the start of bytes: its code point and length, or
// length 0 when the bytes there are no valid sequence (overlong forms,
// surrogates and values beyond U+10FFFF included).
struct Decoded {
  char32_t c = 0;
  size_t length = 0;
};

Decoded DecodeUtf8(std::string_view bytes) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  char32_t c = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return {};
  }
  if (bytes.size() < length) return {};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    c = (c << 6) | (byte(i) & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
  return {c, length};
}

}  // namespace

bool IsWellFormedUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = DecodeUtf8(bytes.substr(i)).length;
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool IsUnsafeToShow(char32_t c) {
  if (c == u'\t') return false;
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || IsBidiControl(c);
}

ShownCharacter ShowCharacter(char32_t c, char32_t next, LineBreaks breaks) {
  switch (breaks) {
    case LineBreaks::kEscape:
      if (c == u'\n') return {ShownCharacter::kEscaped, kNewlineEscape, 1};
      if (c == u'\r') {
        return next == u'\n' ? ShownCharacter{ShownCharacter::kEscaped, kNewlineEscape, 2}
                             : ShownCharacter{ShownCharacter::kEscaped, kReturnEscape, 1};
      }
      break;
    case LineBreaks::kKeep:
      // LF, and CR when LF follows: a lone CR would let a text overwrite
      // its own line on a terminal.
      if (c == u'\n' || (c == u'\r' && next == u'\n')) return {};
      break;
    case LineBreaks::kReplace:
      break;
  }
  if (IsUnsafeToShow(c)) return {ShownCharacter::kReplaced, {}, 1};
  return {};
}

std::string ShownText(std::string_view utf8, LineBreaks breaks) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const Decoded d = DecodeUtf8(utf8.substr(i));
    if (d.length == 0) {
      const auto stray = static_cast<uint8_t>(utf8[i]);
      out.push_back(stray >= 0x80 && stray <= 0x9F ? kShownInstead : utf8[i]);
      ++i;
      continue;
    }
    // Only ASCII characters follow a line break in a way that matters (LF
    // after CR), so the next byte stands for the next character.
    const char32_t next = i + d.length < utf8.size() ? static_cast<uint8_t>(utf8[i + d.length]) : 0;
    const ShownCharacter shown = ShowCharacter(d.c, next, breaks);
    switch (shown.kind) {
      case ShownCharacter::kAsIs:
        out.append(utf8.substr(i, d.length));
        i += d.length;
        break;
      case ShownCharacter::kReplaced:
        out.push_back(kShownInstead);
        i += d.length;
        break;
      case ShownCharacter::kEscaped:
        out.append(shown.escape);
        i += shown.taken;  // line breaks are one byte each
        break;
    }
  }
  return out;
}

std::string EscapeUnsafeInJson(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size();) {
    const Decoded d = DecodeUtf8(json.substr(i));
    if (d.length == 0) {
      out.push_back(json[i]);
      ++i;
      continue;
    }
    if (d.c >= 0x7F && IsUnsafeToShow(d.c)) {
      char escape[16];  // room for any code point, though only 4 digits are ever needed
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(d.c));
      out.append(escape);
    } else {
      out.append(json.substr(i, d.length));
    }
    i += d.length;
  }
  return out;
}

}  // namespace qx740
