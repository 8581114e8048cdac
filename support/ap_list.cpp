#include "support/ap_list.h"

#include <algorithm>

namespace qx740 {
namespace {

// The pieces of text between separators, every one kept (empty ones too).
// The list is sized once: a long scan reply has hundreds of lines, and
// growing the list line by line copied it again and again.
QStringList CutAt(QStringView text, char16_t separator, qsizetype skipFirst) {
  QStringList pieces;
  pieces.reserve(std::max<qsizetype>(0, text.count(separator) + 1 - skipFirst));
  qsizetype from = 0;
  for (qsizetype at = text.indexOf(separator); at >= 0; at = text.indexOf(separator, from)) {
    if (skipFirst > 0) {
      --skipFirst;
    } else {
      pieces.append(text.sliced(from, at - from).toString());
    }
    from = at + 1;
  }
  if (skipFirst == 0) pieces.append(text.sliced(from).toString());
  return pieces;
}

}  // namespace

QStringList ParseApListLines(const QString& reply) {
  // Without a line feed there is only the header.
  if (!reply.contains(u'\n')) return {};
  const QStringView lines = QStringView(reply).first(reply.lastIndexOf(u'\n'));
  return CutAt(lines, u'\n', 1);
}

QStringList SplitApLine(const QString& line) {
  return CutAt(line, u'\t', 0);
}

bool IsCompleteApLine(const QString& line) {
  return line.count(u'\t') + 1 >= kApLineMinFields;
}

}  // namespace qx740
