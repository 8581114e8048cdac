// The text helpers on whatever an operator types or a language file holds:
// each is held against a plain reading built from other means (the C
// library's number conversion, Qt's own splitting and searching).

#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "support/combo_items.h"
#include "support/text.h"

namespace {

QString TextFrom(FuzzedDataProvider& input, size_t maxLength) {
  const bool utf16 = input.ConsumeBool();
  const std::string raw = input.ConsumeRandomLengthString(maxLength);
  return utf16 ? qx740::fuzz::Utf16(raw) : qx740::fuzz::Utf8(raw);
}

// A dotted address read with strtoul: four ASCII parts, each starting with a
// digit and converted whole (base 0: decimal, 0 octal, 0x hexadecimal) to at
// most 255; the all-ones address is refused.
bool PlainLegalIP(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() == 0 || c.unicode() >= 0x80) return false;
  }
  const QStringList parts = text.split(u'.');
  if (parts.size() != 4) return false;
  unsigned long address = 0;
  for (const QString& part : parts) {
    const std::string digits = part.toStdString();
    if (digits.empty() || digits[0] < '0' || digits[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(digits.c_str(), &end, 0);
    if (errno != 0 || end != digits.c_str() + digits.size() || value > 255) return false;
    address = address << 8 | value;
  }
  return address != 0xFFFFFFFFul;
}

QString AsciiUpper(QString text) {
  for (QChar& c : text) {
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - u'a' + u'A');
  }
  return text;
}

// Overlapping occurrences, ASCII letters folded, found with QString::indexOf.
int32_t PlainSubStrCount(const QString& sub, const QString& parent) {
  if (sub.isEmpty()) return 0;
  const QString needle = AsciiUpper(sub);
  const QString haystack = AsciiUpper(parent);
  int32_t count = 0;
  for (qsizetype at = haystack.indexOf(needle, 0, Qt::CaseSensitive); at >= 0;
       at = haystack.indexOf(needle, at + 1, Qt::CaseSensitive))
    ++count;
  return count;
}

// How a language file writes a combo item: quoted when it holds # or starts
// with a quotation mark, inner marks doubled.
QString ComboValue(const QStringList& items) {
  QStringList written;
  for (const QString& item : items) {
    if (item.contains(u'#') || item.startsWith(u'"')) {
      QString quoted = item;
      quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
      written.append(u'"' + quoted + u'"');
    } else {
      written.append(item);
    }
  }
  return written.join(u'#');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  switch (input.ConsumeIntegralInRange(0, 4)) {
    case 0: {
      const QString text = TextFrom(input, 64);
      FUZZ_CHECK(IsLegalIP(text) == PlainLegalIP(text));
      break;
    }
    case 1: {
      const QString sub = TextFrom(input, 8);
      const QString parent = TextFrom(input, 256);
      FUZZ_CHECK(GetSubStrCount(sub, parent) == PlainSubStrCount(sub, parent));
      break;
    }
    case 2: {
      const QString token = TextFrom(input, 4);
      const QString text = TextFrom(input, 256);
      const QStringList items = StrToList(text, token);
      FUZZ_CHECK(items.join(token) == text);
      FUZZ_CHECK(items == (token.isEmpty()
                               ? QStringList{text}
                               : text.split(token, Qt::KeepEmptyParts, Qt::CaseSensitive)));
      break;
    }
    case 3: {
      // Any value: cut only at # (outside quotes), never more items than that.
      const QString value = TextFrom(input, 256);
      const QStringList items = qx740::SplitComboItems(value);
      FUZZ_CHECK(items.isEmpty() == value.isEmpty());
      FUZZ_CHECK(items.size() <= value.count(u'#') + 1);
      if (!value.contains(u'"')) FUZZ_CHECK(value.isEmpty() || items == value.split(u'#'));
      break;
    }
    default: {
      // Items written as a language file writes them come back unchanged.
      QStringList items;
      const int count = input.ConsumeIntegralInRange(1, 6);
      for (int i = 0; i < count; ++i)
        items.append(TextFrom(input, 24));
      const QString value = ComboValue(items);
      const QStringList read = qx740::SplitComboItems(value);
      FUZZ_CHECK(read == (value.isEmpty() ? QStringList() : items));
      break;
    }
  }
  return 0;
}
