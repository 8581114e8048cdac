#pragma once
// Where qx740-sim serves its virtual boxes and the link looks for them:
// $XDG_RUNTIME_DIR/qx740/boxes/, or /tmp/qx740-<uid>/boxes/ without it.

#include <string>

namespace qx740 {

inline constexpr const char* kVirtualPathPrefix = "virtual:";

std::string VirtualBoxDirectory();

// Opens dir (read-only, close-on-exec) and applies the same checks to the
// directory actually opened, so that nothing can be swapped in between the
// check and its use. Returns the descriptor, or -1 with why set; errno is
// ENOENT when the directory does not exist.
int OpenSafeVirtualDirectory(const std::string& dir, std::string* why);

// Creates the directory where missing and opens it for the simulator:
// every component from the first of our own ("qx740" under
// XDG_RUNTIME_DIR, "qx740-<uid>" under /tmp) down is made with mode 0700,
// opened without following a symlink through its parent's descriptor, and
// must belong to this user (its mode is then set to 0700). Returns the
// descriptor of the last folder, through which the sockets are bound, so
// that nobody can swap a folder in between; -1 with why set otherwise.
int OpenOwnVirtualBoxDirectory(std::string* why);

// The same, closing the descriptor: true when the directory is usable.
bool EnsureVirtualBoxDirectory(std::string* why);

}  // namespace qx740
