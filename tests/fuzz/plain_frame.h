#pragma once
// A frame read the plain way, byte by byte, to hold the tool's own frame
// handling against: start mark AA 55, code, result, payload size, payload
// and a byte-sum checksum, all little-endian; spare bytes behind are ignored.

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <vector>

namespace qx740::fuzz {

using Bytes = std::vector<uint8_t>;

inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void AppendLe32(Bytes& bytes, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<uint8_t>(value >> shift));
}

struct PlainFrame {
  bool valid = false;
  uint16_t cmd = 0;
  int32_t result = -1;
  Bytes payload;
};

// The same, with the payload left where it is: valid as long as the bytes.
struct PlainFrameView {
  bool valid = false;
  uint16_t cmd = 0;
  int32_t result = -1;
  std::span<const uint8_t> payload;
};

inline PlainFrameView ViewPlainFrame(const uint8_t* data, size_t size) {
  PlainFrameView frame;
  if (size < 12 || data[0] != 0xAA || data[1] != 0x55) return frame;
  const auto packet_size = static_cast<int32_t>(Le32(data + 8));
  if (packet_size < 0 || 16 + static_cast<uint64_t>(packet_size) > size) return frame;
  const size_t body = 12 + static_cast<size_t>(packet_size);
  // std::accumulate: the fuzz build leaves library loops out of its coverage
  // feedback, while a loop here would trace a compare per byte.
  const uint32_t sum = std::accumulate(data, data + body, uint32_t{0});
  if (sum != Le32(data + body)) return frame;
  frame.valid = true;
  frame.cmd = static_cast<uint16_t>(data[2] | data[3] << 8);
  frame.result = static_cast<int32_t>(Le32(data + 4));
  frame.payload = {data + 12, static_cast<size_t>(packet_size)};
  return frame;
}

inline PlainFrame ReadPlainFrame(const uint8_t* data, size_t size) {
  const PlainFrameView view = ViewPlainFrame(data, size);
  PlainFrame frame;
  if (!view.valid) return frame;
  frame.valid = true;
  frame.cmd = view.cmd;
  frame.result = view.result;
  frame.payload.assign(view.payload.begin(), view.payload.end());
  return frame;
}

// The frame as a reply to a request with the given code: invalid when it
// carries another code.
inline PlainFrame ReadPlainReply(const uint8_t* data, size_t size, uint16_t code) {
  PlainFrame frame = ReadPlainFrame(data, size);
  if (frame.valid && frame.cmd != code) frame = PlainFrame{};
  return frame;
}

}  // namespace qx740::fuzz
