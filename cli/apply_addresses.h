#pragma once
// The addresses a run of `apply` would give its boxes, judged before any
// box is touched (the dry run too): with --each, a fixed address that every
// box would get is refused unless --same-address says it is meant; an
// address the box reads otherwise than it looks (192.168.010.021 is
// 192.168.8.17) is told on stderr with where it was given.

#include "cli/apply_inputs.h"
#include "cli/apply_options.h"

namespace qx740::cli {

void CheckRunAddresses(const ApplyOptions& options, const ApplyInputs& inputs);

}  // namespace qx740::cli
