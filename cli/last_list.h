#pragma once
// The numbers qx740ctl last showed for the boxes (by `list`, or in a message
// that lists them), kept in the user's runtime folder: --device N then names
// the box that N named there, or is refused. Without this, a restart of box
// 2 moved the next box to number 2, and the next command given "2" went to
// it.

#include <optional>
#include <string>
#include <vector>

namespace qx740::cli {

// Keeps boxes (in the order shown, numbered from 1) as the last numbering.
// A folder that cannot be written is passed over: the next command given a
// number is then refused or checked against an older numbering, never sent
// astray.
void RememberNumbering(const std::vector<std::string>& boxes);

// The last numbering kept; nothing when none was kept or it cannot be read.
std::optional<std::vector<std::string>> LastNumbering();

}  // namespace qx740::cli
