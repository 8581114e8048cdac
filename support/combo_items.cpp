#include "support/combo_items.h"

namespace qx740 {
namespace {

constexpr QChar kSeparator = u'#';
constexpr QChar kQuote = u'"';

// Reads a quoted item starting at the opening mark; pos ends after the
// closing mark, or at the end of value when the mark is never closed.
QString ReadQuoted(const QString& value, qsizetype& pos) {
  QString item;
  ++pos;  // opening mark
  while (pos < value.size()) {
    if (value[pos] == kQuote) {
      if (pos + 1 < value.size() && value[pos + 1] == kQuote) {
        item.append(kQuote);
        pos += 2;
        continue;
      }
      ++pos;  // closing mark
      break;
    }
    item.append(value[pos++]);
  }
  return item;
}

}  // namespace

QStringList SplitComboItems(const QString& value) {
  QStringList items;
  if (value.isEmpty()) return items;
  qsizetype pos = 0;
  for (;;) {
    QString item;
    if (pos < value.size() && value[pos] == kQuote) item = ReadQuoted(value, pos);
    // Plain text, or whatever follows a closing mark, runs to the next #.
    const qsizetype next = value.indexOf(kSeparator, pos);
    item.append(value.mid(pos, next < 0 ? -1 : next - pos));
    items.append(item);
    if (next < 0) break;
    pos = next + 1;
  }
  return items;
}

}  // namespace qx740
