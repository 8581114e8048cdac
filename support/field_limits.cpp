#include "support/field_limits.h"

#include "support/fixed_text.h"
#include "support/fixed_texts.h"

QString TooLongMessage(const QString& field, int limit) {
  const std::string_view text = qx740::English(qx740::Msg::kTooLong);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).arg(field).arg(limit);
}

std::string TooLongMessage(const std::string& field, size_t limit) {
  return qx740::TooLongText(field, limit);
}
