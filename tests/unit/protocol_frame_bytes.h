#pragma once
// Frames put together byte by byte for the protocol tests, independent of
// the code under test.

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string_view>
#include <vector>

namespace qx740::test {

using Bytes = std::vector<uint8_t>;

inline void PutLe32(Bytes& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i)
    b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A frame: AA 55, code, result, payload length, payload, byte sum.
inline Bytes Frame(uint16_t cmd, int32_t result, const Bytes& payload) {
  const size_t body = 12 + payload.size();
  Bytes b(body + 4);
  b[0] = 0xAA;
  b[1] = 0x55;
  b[2] = static_cast<uint8_t>(cmd);
  b[3] = static_cast<uint8_t>(cmd >> 8);
  PutLe32(b, 4, static_cast<uint32_t>(result));
  PutLe32(b, 8, static_cast<uint32_t>(payload.size()));
  std::copy(payload.begin(), payload.end(), b.begin() + 12);
  PutLe32(b, body, std::accumulate(b.begin(), b.begin() + body, uint32_t{0}));
  return b;
}

// Appends fields to a payload.
class PayloadBuilder {
 public:
  PayloadBuilder& Le32(uint32_t v) {
    bytes_.resize(bytes_.size() + 4);
    PutLe32(bytes_, bytes_.size() - 4, v);
    return *this;
  }
  // text's bytes, then zero bytes up to width.
  PayloadBuilder& Text(std::string_view text, size_t width) {
    const size_t at = bytes_.size();
    bytes_.resize(at + width, 0);
    std::copy(text.begin(), text.end(), bytes_.begin() + at);
    return *this;
  }
  PayloadBuilder& Raw(const Bytes& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  Bytes Build() const { return bytes_; }

 private:
  Bytes bytes_;
};

}  // namespace qx740::test
