#pragma once
// Where qx740ctl finds the whole tool (qx740ctl-full) and how it hands over.

#include <string>

namespace qx740::cli {

// The whole tool beside this program: installed under
// libexec/qx740/ relative to the program's folder, or in the same folder
// (a build tree). Empty when neither is there.
std::string WholeToolPath();

// Replaces this process with the whole tool on the same arguments. Returns
// only by throwing a CommandFailure that says why it could not.
[[noreturn]] void RunWholeTool(int argc, char** argv);

}  // namespace qx740::cli
