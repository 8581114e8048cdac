#pragma once
// Every chunk of an upload, as the upload plan sends them: for tests and
// measurements that count or replay the exchanges of an upload.

#include <cstdint>
#include <vector>

#include "protocol/upload_plan.h"

namespace qx740 {

struct UploadChunk {
  int32_t addr;  // offset within the file
  int32_t size;
};

// Every chunk of a file of length bytes, in rising order of offset from 0;
// none for an empty file.
inline std::vector<UploadChunk> UploadChunks(int64_t length, int32_t chunkSize = kUploadChunkSize) {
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
