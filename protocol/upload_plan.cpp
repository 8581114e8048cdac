#include "protocol/upload_plan.h"

#include <algorithm>

namespace qx740 {

uint32_t FileByteSum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i)
    sum += data[i];  // unsigned: wraps modulo 2^32
  return sum;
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
