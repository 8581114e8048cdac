#include "protocol/upload_plan.h"

#include <algorithm>
#include <cstring>

namespace qx740 {

// Firmware files run to megabytes, so the sum takes eight bytes per step:
// the even and the odd bytes of each 64-bit word go into four 16-bit lanes.
// A word adds at most 2 * 255 to a lane, so a block of 128 words cannot
// overflow one before the lanes are folded into the total.
uint32_t FileByteSum(const uint8_t* data, size_t size) {
  constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
  constexpr size_t kWordsPerBlock = 128;
  uint64_t total = 0;
  size_t i = 0;
  while (size - i >= sizeof(uint64_t)) {
    const size_t words = std::min((size - i) / sizeof(uint64_t), kWordsPerBlock);
    const size_t end = i + words * sizeof(uint64_t);
    uint64_t lanes = 0;
    for (; i < end; i += sizeof(uint64_t)) {
      uint64_t word;
      std::memcpy(&word, data + i, sizeof word);
      lanes += (word & kEvenBytes) + ((word >> 8) & kEvenBytes);
    }
    total += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
  }
  for (; i < size; ++i)
    total += data[i];
  return static_cast<uint32_t>(total);  // the sum modulo 2^32
}

int32_t UploadChunkSizeAt(int64_t offset, int64_t length, int32_t chunkSize) {
  if (offset >= length || chunkSize <= 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(chunkSize, length - offset));
}

std::vector<UploadChunk> UploadChunks(int64_t length, int32_t chunkSize) {
  std::vector<UploadChunk> chunks;
  for (int64_t offset = 0; offset < length;) {
    const int32_t size = UploadChunkSizeAt(offset, length, chunkSize);
    if (size <= 0) break;
    chunks.push_back({static_cast<int32_t>(offset), size});
    offset += size;
  }
  return chunks;
}

}  // namespace qx740
