#pragma once
// The gate in front of every command that changes a box. The main window
// installs the check: when the box on USB is no longer the one the last
// command went to (the first box restarted, and the search found a second
// one meanwhile), the operator is asked before anything is sent. The
// wizard goes through the same gate without knowing the window.

#include <functional>

namespace qx740 {

using BoxChangeCheck = std::function<bool()>;

// An empty check lets every command through.
void SetBoxChangeCheck(BoxChangeCheck check);

// True when a command that changes the box may be sent now.
bool MayChangeBox();

}  // namespace qx740
