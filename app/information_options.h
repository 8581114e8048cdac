#pragma once
// --help and --version of the desktop tool. They are answered before any
// window system is touched, so that the manual can be made from them on a
// machine without a display.

#include <optional>

namespace qx740::app {

// The exit code when argv asks for --help or --version (the answer is on
// standard output); nothing otherwise, and the window starts as usual.
std::optional<int> AnswerInformationOptions(int argc, char** argv);

}  // namespace qx740::app
