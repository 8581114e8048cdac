#pragma once
// The programs hold WiFi passwords and app keys in memory for a moment: no
// core dump may carry them off, and no other process of the user may read
// the memory through ptrace or /proc/<pid>/mem. On Windows a crash makes no
// error report with the process's heap (support/posix/, support/windows/).

namespace qx740 {

// Marks this process not dumpable; call first thing in main. False when
// the system refused (the program goes on all the same).
bool KeepSecretsOutOfDumps();

}  // namespace qx740
