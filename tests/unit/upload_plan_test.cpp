/*
 * Checks the arithmetic behind an upload: how a length is cut into chunks, how large the chunk at
 * an offset is, and the 32-bit sum of a file's bytes. Chunks are compared with lists written out
 * by hand. The sum is compared first with totals worked out by hand, then with a plain loop over
 * generated bytes.
 */
#include "protocol/upload_plan.h"
#include "tests/common/upload_chunks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qx740::UploadChunk;

// GoogleTest's EXPECT_EQ would not find an operator in this unnamed namespace, so the chunks are
// compared inside EXPECT_TRUE.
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
    // A wrong count must stop the test here, or the loop could index past the expected list.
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
  // The third argument caps the chunk: 10 bytes remain, but 4 are given.
  EXPECT_EQ(qx740::UploadChunkSizeAt(0, 10, 4), 4);
}

TEST(UploadPlan, ByteSumAddsBytesAsUnsignedAndWraps) {
  const uint8_t small[] = {0x01, 0x02, 0xFF};
  // 1 + 2 + 255 = 258; read as a signed byte, 0xFF would count as -1 and give 2.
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

// The sum works through the file eight bytes at a time in blocks; every
// length around a word or block edge, from any starting alignment, must
// give the same sum as adding the bytes one by one.
TEST(UploadPlan, ByteSumMatchesBytewiseSumAtEveryEdge) {
  // The furthest read starts at offset 7 and takes 4096 bytes, ending at 4103 of 4104.
  std::vector<uint8_t> bytes(4096 + 8);
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  uint32_t state = 740;
  for (uint8_t& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 16);
  }
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t length : {0, 1, 7, 8, 9, 15, 1023, 1024, 1025, 2047, 2048, 2049, 3077, 4096}) {
      uint32_t expected = 0;
      for (size_t i = 0; i < length; ++i)
        expected += bytes[offset + i];
      EXPECT_EQ(qx740::FileByteSum(bytes.data() + offset, length), expected)
          << "offset " << offset << ", length " << length;
    }
  }
}

}  // namespace
