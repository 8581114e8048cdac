#pragma once
// Checks made before anything is sent: a text must fit its fixed field
// (it is never cut), addresses must be legal unless DHCP is chosen.

#include <cstddef>
#include <string>

namespace qx740::cli {

// The wording for a text that does not fit: "<field> is longer than <N> bytes".
std::string TooLongMessage(const std::string& field, size_t width);

// Fails with a usage error when text (local 8-bit bytes) is longer than width.
void RequireFits(const std::string& field, const std::string& text, size_t width);

}  // namespace qx740::cli
