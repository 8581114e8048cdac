#pragma once
// Base64 (RFC 4648, with padding) for the firmware bytes in the box's state.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qx740 {

std::string EncodeBase64(std::span<const uint8_t> bytes);
// Nothing when text is not well-formed padded base64.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text);

}  // namespace qx740
