#include "protocol/upload_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qx740::UploadChunk;

bool operator==(const UploadChunk& a, const UploadChunk& b) {
  return a.addr == b.addr && a.size == b.size;
}

struct ChunkCase {
  int64_t length;
  std::vector<UploadChunk> chunks;
};

TEST(UploadPlan, FilesAreCutInto2048ByteChunksWithAShortLastOne) {
  const std::vector<ChunkCase> cases = {
      {0, {}},
      {1, {{0, 1}}},
      {2048, {{0, 2048}}},
      {2049, {{0, 2048}, {2048, 1}}},
      {4096, {{0, 2048}, {2048, 2048}}},
      {5000, {{0, 2048}, {2048, 2048}, {4096, 904}}},
  };
  for (const auto& c : cases) {
    const auto chunks = qx740::UploadChunks(c.length);
    ASSERT_EQ(chunks.size(), c.chunks.size()) << "length " << c.length;
    for (size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_TRUE(chunks[i] == c.chunks[i]) << "length " << c.length << " chunk " << i << ": ("
                                            << chunks[i].addr << ", " << chunks[i].size << ")";
    }
  }
}

TEST(UploadPlan, ChunkSizeAtOffsetStopsAtTheEnd) {
  EXPECT_EQ(qx740::UploadChunkSizeAt(4096, 5000), 904);
  EXPECT_EQ(qx740::UploadChunkSizeAt(5000, 5000), 0);
  EXPECT_EQ(qx740::UploadChunkSizeAt(0, 10, 4), 4);
}

TEST(UploadPlan, ByteSumAddsBytesAsUnsignedAndWraps) {
  const uint8_t small[] = {0x01, 0x02, 0xFF};
  EXPECT_EQ(qx740::FileByteSum(small, sizeof small), 258u);
  const uint8_t letters[] = {'a', 'b', 'c'};
  EXPECT_EQ(qx740::FileByteSum(letters, sizeof letters), 294u);
  EXPECT_EQ(qx740::FileByteSum(nullptr, 0), 0u);

  // Past 2^31 the sum stays unsigned; past 2^32 - 1 it wraps.
  std::vector<uint8_t> big(8421507, 0xFF);  // 255 * 8421507 = 2147484285
  EXPECT_EQ(qx740::FileByteSum(big.data(), big.size()), 2147484285u);
  big.resize(16843010, 0xFF);  // 255 * 16843010 = 2^32 + 254
  EXPECT_EQ(qx740::FileByteSum(big.data(), big.size()), 254u);
}

}  // namespace
