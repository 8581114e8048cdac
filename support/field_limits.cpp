#include "support/field_limits.h"

QString TooLongMessage(const QString& field, int limit) {
  return QStringLiteral("The %1 is longer than %2 bytes.").arg(field).arg(limit);
}

std::string TooLongMessage(const std::string& field, size_t limit) {
  return TooLongMessage(QString::fromLocal8Bit(field), static_cast<int>(limit))
      .toLocal8Bit()
      .toStdString();
}
