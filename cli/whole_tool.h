#pragma once
// Where qx740ctl finds the whole tool (qx740ctl-full) and how it hands over.

namespace qx740::cli {

// Replaces this process with the whole tool on the same arguments: the one
// installed under libexec/qx740/ relative to this program's folder, or the
// one in the same folder (a build tree). Returns only by throwing a
// CommandFailure that says why it could not.
[[noreturn]] void RunWholeTool(int argc, char** argv);

}  // namespace qx740::cli
