#include "cli/field_checks.h"

#include "cli/exit_codes.h"

namespace qx740::cli {

std::string TooLongMessage(const std::string& field, size_t width) {
  return field + " is longer than " + std::to_string(width) + " bytes";
}

void RequireFits(const std::string& field, const std::string& text, size_t width) {
  if (text.size() > width) FailUsage(TooLongMessage(field, width));
}

}  // namespace qx740::cli
