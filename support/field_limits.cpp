#include "support/field_limits.h"

#include "support/fixed_text.h"

QString TooLongMessage(const QString& field, int limit) {
  return QStringLiteral("The %1 is longer than %2 bytes.").arg(field).arg(limit);
}

std::string TooLongMessage(const std::string& field, size_t limit) {
  return qx740::TooLongText(field, limit);
}
