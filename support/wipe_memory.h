#pragma once
// Overwrites memory that held a secret with zeros in a way the compiler
// may not drop as a dead store (explicit_bzero on POSIX, SecureZeroMemory on
// Windows; support/posix/, support/windows/).

#include <cstddef>

namespace qx740 {

void WipeMemory(void* bytes, size_t size);

}  // namespace qx740
