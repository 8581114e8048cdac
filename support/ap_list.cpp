#include "support/ap_list.h"

#include "support/text.h"

namespace qx740 {

QStringList ParseApListLines(const QString& reply) {
  QStringList lines = StrToList(reply, QStringLiteral("\n"));
  lines.removeFirst();  // the header; StrToList always yields one item at least
  if (!lines.isEmpty()) lines.removeLast();
  return lines;
}

QStringList SplitApLine(const QString& line) {
  return StrToList(line, QStringLiteral("\t"));
}

bool IsCompleteApLine(const QString& line) {
  return SplitApLine(line).size() >= kApLineMinFields;
}

}  // namespace qx740
