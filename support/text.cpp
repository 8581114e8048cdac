#include "support/text.h"

#include <string>

#include "support/ansi.h"
#include "support/dotted_address.h"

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
  return qx740::ReadDottedAddress(qx740::ToAnsi(sIP));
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
