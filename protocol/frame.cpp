/*
 * Encodes and decodes command frames and owns the buffers that the command routines share.
 * Requests pass through cmd_build into com_wbuf and replies through cmd_check_result; these rest
 * on BuildFrame and ParseFrame, which use only the memory they are given. Nothing here locks the
 * buffers, so one exchange must be done with them before another begins.
 */
#include "protocol/frame.h"

#include <cstring>
#include <numeric>

uint8_t com_wbuf[COM_MAX_BUF_SIZE];
int32_t com_wbuf_size = 0;
uint8_t com_rbuf[COM_MAX_BUF_SIZE];
int32_t com_rbuf_size = 0;
uint8_t data_buf[kMaxRequestPayload + 1];

namespace {

void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t GetLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void PutHead(uint8_t* p, uint16_t cmd, int32_t result, int32_t size) {
  p[0] = static_cast<uint8_t>(kFrameStart & 0xFF);
  p[1] = static_cast<uint8_t>(kFrameStart >> 8);
  p[2] = static_cast<uint8_t>(cmd & 0xFF);
  p[3] = static_cast<uint8_t>(cmd >> 8);
  PutLe32(p + 4, static_cast<uint32_t>(result));
  PutLe32(p + 8, static_cast<uint32_t>(size));
}

}  // namespace

int32_t cmd_get_crc(const uint8_t* p, int32_t size) {
  if (size <= 0) return 0;
  // A pointer range rather than an index: the fuzz build traces every
  // integer compare of our own loops, once per byte of every frame, also
  // where this is inlined into the frame reader and writer.
  return static_cast<int32_t>(std::accumulate(p, p + size, uint32_t{0}));
}

void cmd_init_buf() {
  std::memset(com_wbuf, 0, sizeof com_wbuf);
}

void cmd_build(uint16_t cmd, const uint8_t* data, int32_t size) {
  // Clearing first leaves no bytes of an earlier, longer request behind the new frame. It also
  // means data must not point into com_wbuf, as it would be zeroed before being copied.
  cmd_init_buf();
  com_wbuf_size = qx740::BuildFrame(com_wbuf, cmd, 0, data, size);
}

int32_t cmd_check_result(uint16_t cmd, const uint8_t* data, int32_t size) {
  // A negative size would become a huge size_t in the cast below and defeat the length checks.
  if (size < 0) return -1;
  const auto frame = qx740::ParseFrame(data, static_cast<size_t>(size));
  // The caller cannot tell this -1 from a valid reply whose own result is -1.
  if (!frame || frame->cmd != cmd) return -1;
  return frame->result;
}

namespace qx740 {

std::optional<THead> ReadFrameHead(const uint8_t* data, size_t size) {
  if (size < static_cast<size_t>(head_size)) return std::nullopt;
  THead head;
  head.start = GetLe16(data);
  head.cmd = GetLe16(data + 2);
  head.result = static_cast<int32_t>(GetLe32(data + 4));
  head.packet_size = static_cast<int32_t>(GetLe32(data + 8));
  return head;
}

std::optional<FrameView> ParseFrame(const uint8_t* data, size_t size) {
  const auto head = ReadFrameHead(data, size);
  if (!head || head->start != kFrameStart || head->packet_size < 0) return std::nullopt;
  // The sum is done in size_t because packet_size may be close to the int32_t maximum. A
  // packet_size of 5 gives body 17, so at least 21 bytes must be present.
  const size_t body = head_size + static_cast<size_t>(head->packet_size);
  if (body + kChecksumSize > size) return std::nullopt;
  const auto stored = static_cast<int32_t>(GetLe32(data + body));
  if (cmd_get_crc(data, static_cast<int32_t>(body)) != stored) return std::nullopt;
  // The payload is not copied: the view holds only while data stays alive and unchanged.
  return FrameView{head->cmd, head->result, data + head_size,
                   static_cast<size_t>(head->packet_size), body + kChecksumSize};
}

int32_t BuildFrame(uint8_t* out, uint16_t cmd, int32_t result, const uint8_t* payload,
                   int32_t size) {
  if (size < 0) size = 0;
  PutHead(out, cmd, result, size);
  if (size > 0) std::memcpy(out + head_size, payload, static_cast<size_t>(size));
  const int32_t body = head_size + size;
  // The checksum covers header and payload. For command 1 with no payload the bytes sum to 0xAA +
  // 0x55 + 1 = 256, stored as 00 01 00 00 at offset 12, and the length returned is 16.
  PutLe32(out + body, static_cast<uint32_t>(cmd_get_crc(out, body)));
  return body + kChecksumSize;
}

}  // namespace qx740
