/*
 * Turns a field check's problem into a usage error; text that fits passes.
 */
#include "cli/field_checks.h"

namespace qx740::cli {

void RequireFits(const RecordField& field, std::string_view text) {
  if (const auto problem = CheckFits(field, text)) FailUsage(problem->message);
}

}  // namespace qx740::cli
