/*
 * Fills in the message for a text over its byte limit.
 */
#include "support/field_limits.h"

QString TooLongMessage(const QString& field, int limit) {
  return QStringLiteral("The %1 is longer than %2 bytes.").arg(field).arg(limit);
}
