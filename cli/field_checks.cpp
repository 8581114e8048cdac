/*
 * Compares a text's byte count with its field's width and raises a usage error if it is larger; a
 * text of exactly that width passes.
 */
#include "cli/field_checks.h"

#include <QString>

#include "cli/exit_codes.h"
#include "support/field_limits.h"

namespace qx740::cli {

std::string FieldTooLongMessage(const std::string& field, size_t width) {
  return TooLongMessage(QString::fromLocal8Bit(field), static_cast<int>(width))
      .toLocal8Bit()
      .toStdString();
}

void RequireFits(const std::string& field, const std::string& text, size_t width) {
  if (text.size() > width) FailUsage(FieldTooLongMessage(field, width));
}

}  // namespace qx740::cli
