#include "sim/model/frame_stream.h"

#include <algorithm>

#include "protocol/frame.h"

namespace qx740 {
namespace {

// The start mark as it comes on the wire: low byte first.
constexpr uint8_t kMarkFirst = kFrameStart & 0xFF;
constexpr uint8_t kMarkSecond = kFrameStart >> 8;
constexpr size_t kMarkSize = 2;

}  // namespace

void FrameStream::Feed(const uint8_t* data, size_t size) {
  if (size == 0) return;
  if (begin_ > 0) {  // what is used up goes before new bytes come in
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(begin_));
    begin_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
}

void FrameStream::Skip(size_t count) {
  skipped_ += count;
  begin_ += count;
}

std::optional<std::vector<uint8_t>> FrameStream::Next() {
  for (;;) {
    const uint8_t* d = Data();
    const size_t n = Pending();
    size_t mark = 0;
    while (mark + 1 < n && !(d[mark] == kMarkFirst && d[mark + 1] == kMarkSecond))
      ++mark;
    if (mark + 1 >= n) {
      // No whole start mark: keep a last byte that may begin one.
      const size_t keep = n > 0 && d[n - 1] == kMarkFirst ? 1 : 0;
      Skip(n - keep);
      return std::nullopt;
    }
    Skip(mark);
    const auto head = ReadFrameHead(Data(), Pending());
    if (!head) return std::nullopt;

    const int32_t payload = head->packet_size;
    if (payload < 0 || payload > kMaxRequestPayload) {
      ++bogusHeaders_;
      Skip(kMarkSize);
      continue;
    }
    const size_t total = static_cast<size_t>(head_size + payload + kChecksumSize);
    if (Pending() < total) return std::nullopt;
    std::vector<uint8_t> frame(Data(), Data() + total);
    begin_ += total;
    return frame;
  }
}

void FrameStream::SkipPartial() {
  Skip(std::min(Pending(), kMarkSize));
}

void FrameStream::Clear() {
  buffer_.clear();
  begin_ = 0;
}

}  // namespace qx740
