#include "support/text.h"

#include <string>

#include "support/ansi.h"

namespace {

char16_t FoldAscii(char16_t c) {
  return (c >= u'a' && c <= u'z') ? c - (u'a' - u'A') : c;
}

bool MatchesAt(const QString& text, qsizetype start, const QString& sought) {
  for (qsizetype i = 0; i < sought.size(); ++i) {
    if (FoldAscii(text[start + i].unicode()) != FoldAscii(sought[i].unicode())) return false;
  }
  return true;
}

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One number of a dotted address starting at pos: decimal, octal with a
// leading 0, or hexadecimal with 0x/0X. Advances pos past it. Values above
// 255 are refused as soon as they appear, so long digit runs cannot overflow.
bool ParseAddressPart(const std::string& text, size_t& pos, unsigned& value) {
  if (pos >= text.size() || !IsDecimalDigit(text[pos])) return false;
  unsigned base = 10;
  if (text[pos] == '0') {
    ++pos;
    if (pos < text.size() && (text[pos] == 'x' || text[pos] == 'X')) {
      base = 16;
      ++pos;
      if (pos >= text.size() || HexDigitValue(text[pos]) < 0) return false;  // "0x" alone
    } else {
      base = 8;  // a lone "0" is octal zero
    }
  }
  value = 0;
  while (pos < text.size()) {
    const int digit = HexDigitValue(text[pos]);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) {
      // A decimal digit that octal cannot hold (08) spoils the number; any
      // other character ends it.
      if (base == 8 && IsDecimalDigit(text[pos])) return false;
      break;
    }
    value = value * base + static_cast<unsigned>(digit);
    if (value > 255) return false;
    ++pos;
  }
  return true;
}

}  // namespace

int32_t GetSubStrCount(const QString& sSubStr, const QString& sParentStr) {
  if (sSubStr.isEmpty()) return 0;
  int32_t count = 0;
  for (qsizetype start = 0; start + sSubStr.size() <= sParentStr.size(); ++start) {
    if (MatchesAt(sParentStr, start, sSubStr)) ++count;
  }
  return count;
}

bool IsLegalIP(const QString& sIP) {
  return ReadLegalIP(sIP).has_value();
}

std::optional<uint32_t> ReadLegalIP(const QString& sIP) {
  if (GetSubStrCount(QStringLiteral("."), sIP) != 3) return std::nullopt;
  const std::string text = qx740::ToAnsi(sIP);
  size_t pos = 0;
  uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    unsigned value = 0;
    if (!ParseAddressPart(text, pos, value)) return std::nullopt;
    address = (address << 8) | value;
  }
  // Nothing may follow the fourth number, not even a blank; and the
  // all-ones address is the conversion's own failure value.
  if (pos != text.size() || address == 0xFFFFFFFFu) return std::nullopt;
  return address;
}

QStringList StrToList(const QString& sString, const QString& Token) {
  if (Token.isEmpty()) return {sString};
  QStringList items;
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = sString.indexOf(Token, from, Qt::CaseSensitive);
    if (at < 0) break;
    items.append(sString.mid(from, at - from));
    from = at + Token.size();
  }
  items.append(sString.mid(from));
  return items;
}
