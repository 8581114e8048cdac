#pragma once
// How the window names a box on USB: its display name from the backend
// that made the path, the simulator's box name (SIM0001) or a real box's
// bus and port (1-2.3).

#include <QString>
#include <string>

namespace qx740 {

QString BoxShortName(const std::string& path);

// The question asked before a command that changes a box goes to another
// box than the last command did.
QString OtherBoxQuestion(const std::string& lastPath, const std::string& foundPath);

}  // namespace qx740
