// The reply reader over a scripted handle: which transfers it takes for the
// reply, which it drops, and when it stops reading.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "protocol/frame.h"
#include "usb/reply_reader.h"

namespace qx740 {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a well-formed reply of exactly size bytes: a frame takes 16 bytes besides its payload, so
// Reply(1, 20) carries four payload bytes. The size must be at least 16, or the unsigned
// subtraction would wrap to a huge payload.
Bytes Reply(uint16_t cmd, size_t size) {
  Bytes payload(size - 16, 0x31);
  Bytes frame(size);
  BuildFrame(frame.data(), cmd, 0, payload.data(), static_cast<int32_t>(payload.size()));
  return frame;
}

// Cuts a frame short to play a reply of which only the beginning arrived; n must not exceed the
// size of bytes.
Bytes FirstBytes(const Bytes& bytes, size_t n) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

// Gives out its transfers in order, then times out; endless repeats the
// last transfer forever.
class ScriptedHandle : public DeviceHandle {
 public:
  ScriptedHandle(std::deque<Bytes> transfers, uint32_t packetSize)
      : transfers_(std::move(transfers)), packetSize_(packetSize) {}

  bool Write(const uint8_t*, int32_t, int) override { return true; }
  bool Read(uint8_t* buf, uint32_t capacity, uint32_t& got, int) override {
    ++reads;
    got = 0;
    // An exhausted script fails with zero bytes, which is what the reader sees when nothing more
    // comes.
    if (transfers_.empty()) return false;
    // A copy, because pop_front() destroys the queued transfer before its bytes are handed over.
    const Bytes next = transfers_.front();
    if (!endless) transfers_.pop_front();
    // One read consumes the whole transfer even when the buffer is smaller; the bytes that do not
    // fit are lost and do not come with the next read.
    got = static_cast<uint32_t>(std::min<size_t>(next.size(), capacity));
    if (got > 0) std::memcpy(buf, next.data(), got);
    return true;
  }
  void Close() override {}
  // Decides whether the reader looks for a zero-length packet after a reply that ends on a packet
  // border; 0 turns that off.
  uint32_t InPacketSize() const override { return packetSize_; }

  // Shows how far the reader went: a transfer still here was not read.
  size_t Left() const { return transfers_.size(); }
  int reads = 0;
  bool endless = false;

 private:
  std::deque<Bytes> transfers_;
  uint32_t packetSize_;
};

TEST(ReplyReader, TakesItsOwnReplyAndDropsWholeRepliesToOthers) {
  struct Case {
    const char* what;
    std::deque<Bytes> transfers;
    uint32_t packetSize;
    uint32_t len;
    bool whole;
    uint32_t droppedFrames;
    size_t left;  // transfers not read
  };
  // In the exact cases 4096 is eight packets of 512, so the end of the reply shows only in the
  // empty transfer behind it. The reader takes that one and leaves the next reply alone; if data
  // comes there instead, the reply does not count as whole. A broken frame ends the search at
  // once, leaving the good reply unread.
  const Case cases[] = {
      {"own reply", {Reply(1, 20)}, 512, 20, true, 0, 0},
      {"stray zero-length packet first", {Bytes(), Reply(1, 20)}, 512, 20, true, 0, 0},
      {"late replies to others first",
       {Reply(3, 16), Reply(2, 30), Reply(1, 20)},
       512,
       20,
       true,
       2,
       0},
      {"broken frame is the reply", {Bytes(7, 0xEE), Reply(1, 20)}, 512, 7, false, 0, 1},
      {"reply cut by the read", {FirstBytes(Reply(1, 6000), 4096)}, 512, 4096, false, 0, 0},
      {"exact read takes its zero-length packet",
       {Reply(1, 4096), Bytes(), Reply(2, 16)},
       512,
       4096,
       true,
       0,
       1},
      {"no packets, no trailing read", {Reply(1, 4096), Bytes()}, 0, 4096, true, 0, 1},
      {"something else behind an exact read",
       {Reply(1, 4096), Bytes(5, 1)},
       512,
       4096,
       false,
       0,
       0},
      {"nothing comes", {}, 512, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    // The handle gets its own copy of the script, so each case starts from its first transfer.
    ScriptedHandle handle(c.transfers, c.packetSize);
    uint8_t buf[kMaxReplyRead];
    // The reply wanted is the one to command 1; whole frames for commands 2 and 3 are counted as
    // dropped.
    const ReplyRead read = ReadReply(handle, 1, buf, 1000);
    EXPECT_EQ(read.len, c.len) << c.what;
    EXPECT_EQ(read.whole, c.whole) << c.what;
    EXPECT_EQ(read.droppedFrames, c.droppedFrames) << c.what;
    EXPECT_EQ(handle.Left(), c.left) << c.what;
  }
}

TEST(ReplyReader, DrainCountsWhatItDropsAndEndsEvenIfTheBoxNeverStops) {
  // 4096 + 1904 = 6000 bytes dropped; the empty transfer is read too and adds nothing.
  ScriptedHandle quiet({Bytes(4096, 1), Bytes(1904, 2), Bytes()}, 512);
  EXPECT_EQ(DrainStaleBytes(quiet), 6000u);
  EXPECT_EQ(quiet.Left(), 0u);

  ScriptedHandle chatty({Bytes(64, 3)}, 512);
  chatty.endless = true;
  EXPECT_GT(DrainStaleBytes(chatty), 0u);  // returns at all: bounded
  // More than one read shows that draining goes on after the first transfer and that a limit, not
  // the first success, ends it.
  EXPECT_GT(chatty.reads, 1);
}

}  // namespace
}  // namespace qx740
