// Cutting request frames out of a byte stream that keeps no write
// boundaries: split frames, frames run together, garbage, bogus headers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/frame.h"
#include "sim/model/frame_stream.h"
#include "tests/common/frame_bytes.h"

namespace qx740 {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Frame(uint16_t cmd, size_t payloadSize, uint8_t fill = 0x33) {
  return qx740::test::FrameOf(cmd, Bytes(payloadSize, fill));
}

// A header with the start mark and the given packet_size, nothing after it.
Bytes Header(int32_t packet_size) {
  Bytes head(12, 0);
  head[0] = 0xAA;
  head[1] = 0x55;
  head[2] = 7;
  const auto size = static_cast<uint32_t>(packet_size);
  for (int i = 0; i < 4; ++i)
    head[8 + i] = static_cast<uint8_t>(size >> (8 * i));
  return head;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

struct Outcome {
  std::vector<Bytes> frames;
  std::vector<size_t> frames_after_chunk;  // frames out so far, after each chunk
};

Outcome FeedAll(FrameStream& stream, const std::vector<Bytes>& chunks) {
  Outcome out;
  for (const auto& chunk : chunks) {
    stream.Feed(chunk.data(), chunk.size());
    while (auto frame = stream.Next())
      out.frames.push_back(std::move(*frame));
    out.frames_after_chunk.push_back(out.frames.size());
  }
  return out;
}

std::vector<Bytes> OneByteEach(const Bytes& bytes) {
  std::vector<Bytes> chunks;
  for (const uint8_t b : bytes)
    chunks.push_back({b});
  return chunks;
}

TEST(SimFrameStream, SplitAtEveryBytePosition) {
  const Bytes a = Frame(1, 5);
  const Bytes b = Frame(40, 0);
  const Bytes garbage = Text("\xAA junk \x55\xAA");
  const Bytes stream = Join({garbage, a, b});
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    FrameStream cutter;
    const Bytes first(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    const Bytes second(stream.begin() + static_cast<std::ptrdiff_t>(cut), stream.end());
    const Outcome out = FeedAll(cutter, {first, second});
    // A frame comes out with the chunk that brings its last byte, not before.
    const size_t whole_in_first =
        (cut >= garbage.size() + a.size()) + (cut >= garbage.size() + a.size() + b.size());
    EXPECT_EQ(out.frames_after_chunk[0], whole_in_first);
    EXPECT_EQ(out.frames, (std::vector<Bytes>{a, b}));
    EXPECT_EQ(cutter.SkippedBytes(), garbage.size());
    EXPECT_EQ(cutter.Pending(), 0u);
  }
}

TEST(SimFrameStream, CutsFramesOutOfEveryFeedPattern) {
  const Bytes a = Frame(1, 0);
  const Bytes b = Frame(101, 2052, 0x55);  // an upload chunk's size
  const Bytes c = Frame(20, 84, 0xAA);
  Bytes badSum = Frame(2, 3);
  badSum.back() ^= 0x01;
  const Bytes largest = Frame(101, kMaxRequestPayload);
  const Bytes too_large = Header(kMaxRequestPayload + 1);
  const Bytes negative = Header(-1);
  // A start mark right before a real frame: the header it seems to begin
  // reads the frame's result and size bytes as an enormous packet_size.
  const Bytes mark = {0xAA, 0x55};

  struct Case {
    const char* what;
    std::vector<Bytes> chunks;
    std::vector<size_t> frames_after_chunk;
    std::vector<Bytes> frames;
    uint64_t skipped;
    uint64_t bogus;
  };
  const Case cases[] = {
      {"two frames in one chunk", {Join({a, b})}, {2}, {a, b}, 0, 0},
      {"three frames, the middle one straddling chunks",
       {Join({a, Bytes(b.begin(), b.begin() + 700)}), Join({Bytes(b.begin() + 700, b.end()), c})},
       {1, 3},
       {a, b, c},
       0,
       0},
      {"garbage before and between",
       {Join({Text("hello"), a, Text("\x55\xAA\x01"), c})},
       {2},
       {a, c},
       8,
       0},
      {"garbage only, a half start mark kept", {Text("noise\xAA")}, {0}, {}, 5, 0},
      {"half start mark completed by the next chunk",
       {Text("\xAA"), Bytes(a.begin() + 1, a.end())},
       {0, 1},
       {a},
       0,
       0},
      {"negative packet_size, then a real frame", {Join({negative, a})}, {1}, {a}, 12, 1},
      {"packet_size one over the largest payload, then a real frame",
       {Join({too_large, c})},
       {1},
       {c},
       12,
       1},
      {"largest payload is still a frame", {largest}, {1}, {largest}, 0, 0},
      {"stray start mark before a frame", {Join({mark, c})}, {1}, {c}, 2, 1},
      {"header not yet whole is waited for",
       {Bytes(negative.begin(), negative.begin() + 11),
        Bytes(negative.begin() + 11, negative.end()), a},
       {0, 0, 1},
       {a},
       12,
       1},
      {"a frame failing its checksum is still cut by its header",
       {Join({badSum, a})},
       {2},
       {badSum, a},
       0,
       0},
      {"frame fed one byte at a time", OneByteEach(c), {}, {c}, 0, 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    FrameStream cutter;
    const Outcome out = FeedAll(cutter, test.chunks);
    EXPECT_EQ(out.frames, test.frames);
    if (!test.frames_after_chunk.empty()) {
      EXPECT_EQ(out.frames_after_chunk, test.frames_after_chunk);
    } else {  // one byte at a time: nothing until the last byte
      ASSERT_EQ(out.frames_after_chunk.size(), c.size());
      EXPECT_EQ(out.frames_after_chunk[c.size() - 2], 0u);
      EXPECT_EQ(out.frames_after_chunk.back(), 1u);
    }
    EXPECT_EQ(cutter.SkippedBytes(), test.skipped);
    EXPECT_EQ(cutter.BogusHeaders(), test.bogus);
  }
}

TEST(SimFrameStream, WaitsForTheRestOfAFrameThenGivesUpOnItWhenTold) {
  // A plausible header announcing more bytes than ever come swallows the
  // real frame behind it until the cutter is told to give up on it.
  const Bytes real = Frame(1, 0);
  FrameStream cutter;
  const Outcome waiting = FeedAll(cutter, {Join({Header(100), real})});
  EXPECT_TRUE(waiting.frames.empty());
  EXPECT_EQ(cutter.Pending(), 12 + real.size());

  cutter.SkipPartial();
  const auto frame = cutter.Next();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(*frame, real);
  EXPECT_EQ(cutter.SkippedBytes(), 12u);
  EXPECT_EQ(cutter.Pending(), 0u);
}

TEST(SimFrameStream, ClearForgetsAHalfFrame) {
  const Bytes a = Frame(1, 10);
  FrameStream cutter;
  FeedAll(cutter, {Bytes(a.begin(), a.begin() + 20)});
  cutter.Clear();
  EXPECT_EQ(cutter.Pending(), 0u);
  // The rest of the old frame is garbage now; the next frame comes out whole.
  const Outcome out = FeedAll(cutter, {Join({Bytes(a.begin() + 20, a.end()), a})});
  EXPECT_EQ(out.frames, std::vector<Bytes>{a});
}

}  // namespace
}  // namespace qx740
