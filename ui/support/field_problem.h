#pragma once
// A text the request builders refused (it does not fit its field), told to
// the operator in the window's wording; nothing is sent.

#include "protocol/record_builders.h"

namespace qx740 {

void ShowFieldProblem(const FieldProblem& problem);

}  // namespace qx740
