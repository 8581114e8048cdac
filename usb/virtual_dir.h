#pragma once
// The user's runtime folder of the programs, $XDG_RUNTIME_DIR/qx740/ (or
// /tmp/qx740-<uid>/ without it), and in it boxes/, where qx740-sim serves
// its virtual boxes and the link looks for them.

#include <string>

#include "usb/virtual_name.h"

namespace qx740 {

// Both end in '/'.
std::string RuntimeFolder();
std::string VirtualBoxDirectory();

// True when dir is a directory that belongs to this user and is not
// writable by group or others; otherwise why says what is wrong.
bool VirtualDirectoryIsSafe(const std::string& dir, std::string* why);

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

// The same for the runtime folder alone (without boxes/ in it).
int OpenOwnRuntimeFolder(std::string* why);

// The same, closing the descriptor: true when the directory is usable.
bool EnsureVirtualBoxDirectory(std::string* why);

}  // namespace qx740
