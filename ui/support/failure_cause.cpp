#include "ui/support/failure_cause.h"

#include "protocol/command.h"

namespace qx740 {

QString WithFailureCause(const QString& text, bool boxLeft) {
  if (!boxLeft && LastExchange().outcome != ExchangeOutcome::kBoxLeft) return text;
  return text + QStringLiteral(" (%1)").arg(QString::fromLatin1(kBoxLeftText));
}

}  // namespace qx740
