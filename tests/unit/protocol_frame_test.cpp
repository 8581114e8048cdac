// The command frame: building requests into the shared buffer and checking
// replies.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "protocol_frame_bytes.h"

namespace {

using qx740::test::Bytes;
using qx740::test::Frame;
using qx740::test::PutLe32;

// Copies the com_wbuf_size bytes of the frame built last, so comparing with it checks the length
// as well as the content.
Bytes Wbuf() {
  return Bytes(com_wbuf, com_wbuf + com_wbuf_size);
}

// The expected frames are written out by hand. For code 3 without payload the sum is 0xAA + 0x55 +
// 3 = 0x102, stored low byte first as 02 01 00 00. For code 101 the payload adds 0x0B and its
// length 6, giving 0x175.
TEST(FrameBuild, WorkedRequestsMatchByteForByte) {
  struct Case {
    uint16_t cmd;
    Bytes payload;
    Bytes frame;
  };
  const Case cases[] = {
      {3, {}, {0xAA, 0x55, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x01, 0, 0}},
      {1, {}, {0xAA, 0x55, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0, 0}},
      {101, {0x00, 0x08, 0x00, 0x00, 0x01, 0x02}, {0xAA, 0x55, 0x65, 0,    0,    0,    0,    0,
                                                   0x06, 0,    0,    0,    0x00, 0x08, 0x00, 0x00,
                                                   0x01, 0x02, 0x75, 0x01, 0,    0}},
  };
  for (const Case& c : cases) {
    std::copy(c.payload.begin(), c.payload.end(), data_buf);
    cmd_build(c.cmd, data_buf, static_cast<int32_t>(c.payload.size()));
    EXPECT_EQ(Wbuf(), c.frame) << "code " << c.cmd;
  }
}

// Code 20 is 0x14, so the sum is 0xFF + 0x14 + 5 = 0x118. BuildFrame returns the whole length: 12
// header bytes plus 4 for the sum.
TEST(FrameBuild, WorkedReplyWithResultFive) {
  const Bytes expected = {0xAA, 0x55, 0x14, 0, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x18, 0x01, 0, 0};
  uint8_t out[16];
  ASSERT_EQ(qx740::BuildFrame(out, 20, 5, nullptr, 0), 16);
  EXPECT_EQ(Bytes(out, out + 16), expected);
  EXPECT_EQ(cmd_check_result(20, expected.data(), 16), 5);
}

TEST(FrameBuild, LargestPayloadFillsTheBufferToItsLastByte) {
  // Starts with the header's nonzero bytes: both start marks, the code, and the length 10224 =
  // 0x27F0 split into 0xF0 and 0x27. The loop adds the payload.
  uint32_t sum = 0xAA + 0x55 + 101 + (10224 & 0xFF) + (10224 >> 8);
  for (int32_t i = 0; i < kMaxRequestPayload; ++i) {
    data_buf[i] = static_cast<uint8_t>(i * 7 + 1);
    sum += data_buf[i];
  }
  cmd_build(101, data_buf, kMaxRequestPayload);

  // 10224 + 16 bytes of header and sum make 10240, the full buffer, so one payload byte more would
  // not fit.
  ASSERT_EQ(kMaxRequestPayload, 10224);
  ASSERT_EQ(com_wbuf_size, COM_MAX_BUF_SIZE);
  EXPECT_TRUE(std::equal(data_buf, data_buf + kMaxRequestPayload, com_wbuf + 12));
  const Bytes tail(com_wbuf + COM_MAX_BUF_SIZE - 4, com_wbuf + COM_MAX_BUF_SIZE);
  EXPECT_EQ(tail, (Bytes{static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8),
                         static_cast<uint8_t>(sum >> 16), static_cast<uint8_t>(sum >> 24)}));
  // A request has the form of a reply, so the check accepts it.
  EXPECT_EQ(cmd_check_result(101, com_wbuf, com_wbuf_size), 0);
}

TEST(FrameBuild, EachBuildClearsWhatAnEarlierFrameLeft) {
  // The first frame takes 3016 bytes and the second 16. Without clearing, 0xEE bytes would remain
  // behind the short frame.
  std::fill(data_buf, data_buf + 3000, uint8_t{0xEE});
  cmd_build(101, data_buf, 3000);
  cmd_build(3, data_buf, 0);
  ASSERT_EQ(com_wbuf_size, 16);
  EXPECT_TRUE(
      std::all_of(com_wbuf + 16, com_wbuf + COM_MAX_BUF_SIZE, [](uint8_t b) { return b == 0; }));
}

// 10240 bytes of 0xFF add up to 2,611,200, far below the int32_t limit. A zero or negative length
// gives 0.
TEST(FrameChecksum, IsAPlainByteSumThatNeverWrapsForAFullBuffer) {
  const Bytes ones(COM_MAX_BUF_SIZE, 0xFF);
  EXPECT_EQ(cmd_get_crc(ones.data(), COM_MAX_BUF_SIZE), 0xFF * COM_MAX_BUF_SIZE);
  EXPECT_EQ(cmd_get_crc(ones.data(), 0), 0);
  EXPECT_EQ(cmd_get_crc(ones.data(), -5), 0);
}

TEST(FrameCheck, RepliesYieldTheirResultOrMinusOne) {
  const uint16_t kCode = 41;
  // 19 bytes: 12 of header, 3 of payload, 4 of sum. The payload starts at index 12, so index 13 is
  // 'b'.
  const Bytes valid = Frame(kCode, 0, {'a', 'b', 'c'});

  // Rewrites the size field but leaves the old checksum in place.
  auto with_packet_size = [&](int32_t packet_size) {
    Bytes b = valid;
    PutLe32(b, 8, static_cast<uint32_t>(packet_size));
    return b;
  };
  // Changes one byte without mending the sum.
  auto changed = [&](size_t at, uint8_t value) {
    Bytes b = valid;
    b[at] = value;
    return b;
  };
  Bytes swapped_start = valid;
  std::swap(swapped_start[0], swapped_start[1]);  // 55 AA: same byte sum
  Bytes spare = valid;
  spare.insert(spare.end(), {0x11, 0x22, 0x33});
  // 18 of 19 bytes, so the sum's last byte is missing.
  Bytes truncated = valid;
  truncated.pop_back();
  const Bytes no_payload = Frame(kCode, 0, {});

  struct Case {
    std::string name;
    Bytes reply;
    int32_t expected;
  };
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  // Size 4 in a 19-byte reply would need 20 bytes. INT32_MAX - 16 plus the 16 bytes around a
  // payload just fits an int32_t, while INT32_MAX - 15 would overflow, so the check must refuse
  // such sizes without relying on that addition. A valid frame with result -1 looks the same to
  // the caller as a failed check; other negative results pass through.
  const Case cases[] = {
      {"valid", valid, 0},
      {"valid without payload", no_payload, 0},
      {"empty", {}, -1},
      {"11 bytes", Bytes(no_payload.begin(), no_payload.begin() + 11), -1},
      {"start mark 55 AA", swapped_start, -1},
      {"start mark zero", changed(0, 0x00), -1},
      {"one byte short of the checksum", truncated, -1},
      {"packet_size beyond the bytes received", with_packet_size(4), -1},
      {"negative packet_size", with_packet_size(-1), -1},
      {"most negative packet_size", with_packet_size(std::numeric_limits<int32_t>::min()), -1},
      {"packet_size INT32_MAX - 16", with_packet_size(kMax - 16), -1},
      {"packet_size INT32_MAX - 15", with_packet_size(kMax - 15), -1},
      {"packet_size INT32_MAX", with_packet_size(kMax), -1},
      {"3 spare bytes after the checksum", spare, 0},
      {"other command code", Frame(kCode + 1, 0, {'a', 'b', 'c'}), -1},
      {"payload byte changed", changed(13, 'x'), -1},
      {"checksum byte changed", changed(valid.size() - 1, 0x01), -1},
      {"result 5", Frame(kCode, 5, {'a'}), 5},
      {"result -1", Frame(kCode, -1, {}), -1},
      {"result INT32_MIN", Frame(kCode, std::numeric_limits<int32_t>::min(), {}),
       std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cmd_check_result(kCode, c.reply.data(), static_cast<int32_t>(c.reply.size())),
              c.expected)
        << c.name;
  }
}

}  // namespace
