#pragma once
// A whole frame (a request, or a reply with its result) built by the
// protocol's own frame writer, for tests of what carries frames: the link,
// the simulator, the dumps.

#include <cstdint>
#include <vector>

#include "protocol/frame.h"

namespace qx740::test {

inline std::vector<uint8_t> FrameOf(uint16_t cmd, const std::vector<uint8_t>& payload = {},
                                    int32_t result = 0) {
  std::vector<uint8_t> frame(payload.size() + head_size + kChecksumSize);
  BuildFrame(frame.data(), cmd, result, payload.data(), static_cast<int32_t>(payload.size()));
  return frame;
}

}  // namespace qx740::test
