#include "cli/field_checks.h"

#include "cli/exit_codes.h"
#include "support/field_limits.h"

namespace qx740::cli {

void RequireFits(const std::string& field, const std::string& text, size_t width) {
  if (text.size() > width) FailUsage(TooLongMessage(field, width));
}

}  // namespace qx740::cli
