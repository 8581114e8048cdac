#pragma once
// SHA-256 of a byte string, as lower-case hex: the digest by which the
// simulator's state file names a received firmware file without its bytes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qx740 {

std::string Sha256Hex(const uint8_t* data, size_t size);

}  // namespace qx740
