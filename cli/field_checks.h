#pragma once
// A text bound for a fixed field of a record must fit it: it is refused,
// never cut, before anything is sent, in the window's wording.

#include <cstddef>
#include <string>
#include <variant>

#include "cli/exit_codes.h"
#include "protocol/record_builders.h"

namespace qx740::cli {

// Fails with a usage error when text (local 8-bit bytes) does not fit
// field, in the form the box receives it.
void RequireFits(const RecordField& field, std::string_view text);

// The record a builder made, or a usage error with the builder's problem.
template <typename Record>
Record& RequireBuilt(std::variant<Record, FieldProblem>& built) {
  if (const auto* problem = std::get_if<FieldProblem>(&built)) FailUsage(problem->message);
  return std::get<Record>(built);
}

}  // namespace qx740::cli
