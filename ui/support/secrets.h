#pragma once
// The window's own copies of a secret (the WiFi password, the app key) are
// overwritten as soon as they have served, so that they do not linger in
// freed memory.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/secret_wipe.h"

namespace qx740 {

// The secret in the system's 8-bit code page, byte for byte what ToAnsi
// gives. Encoded straight into the result's own buffer: a conversion
// through a temporary byte array would leave a copy behind in freed memory.
std::string SecretToAnsi(const QString& text);

// A fixed field's text up to its first zero byte, decoded from the system's
// 8-bit code page without an 8-bit copy of its own.
QString SecretFromField(const uint8_t* field, size_t width);

}  // namespace qx740
