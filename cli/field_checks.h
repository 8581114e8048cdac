#pragma once
// A text bound for a fixed field of a record must fit it: it is refused,
// never cut, before anything is sent, in the window's wording.

#include <cstddef>
#include <string>

namespace qx740::cli {

// Fails with a usage error when text (local 8-bit bytes) is longer than width.
void RequireFits(const std::string& field, const std::string& text, size_t width);

}  // namespace qx740::cli
