#pragma once
// The command frame: a 12-byte header, the payload and a 4-byte byte-sum
// checksum, all little-endian. One request frame, one reply frame.

#include <cstddef>
#include <cstdint>
#include <optional>

#pragma pack(push, 1)
struct THead {
  uint16_t start;       // 0x55AA; on the wire AA comes first
  uint16_t cmd;         // command code; a reply carries the request's code
  int32_t result;       // 0 in requests; the box's result in replies
  int32_t packet_size;  // payload bytes after the header
};
#pragma pack(pop)
static_assert(sizeof(THead) == 12);

inline constexpr uint16_t kFrameStart = 0x55AA;
inline constexpr int32_t head_size = 12;
inline constexpr int32_t kChecksumSize = 4;
inline constexpr int32_t COM_MAX_BUF_SIZE = 10240;
// Largest request payload: the frame must fit com_wbuf.
inline constexpr int32_t kMaxRequestPayload = COM_MAX_BUF_SIZE - head_size - kChecksumSize;
// A reply is one read of at most this many bytes.
inline constexpr int32_t kMaxReplyRead = 4096;

// Shared frame buffers: the request being sent, the last reply as read, and
// the staging area where a command lays out its request payload.
extern uint8_t com_wbuf[COM_MAX_BUF_SIZE];
extern int32_t com_wbuf_size;
extern uint8_t com_rbuf[COM_MAX_BUF_SIZE];
extern int32_t com_rbuf_size;
extern uint8_t data_buf[kMaxRequestPayload + 1];

// Byte sum of size bytes at p (each 0..255) in 32 bits; 0 when size <= 0.
int32_t cmd_get_crc(const uint8_t* p, int32_t size);
// Zeroes all of com_wbuf.
void cmd_init_buf();
// Builds a request with code cmd and the first size bytes of data as payload
// into com_wbuf / com_wbuf_size. size must be 0..kMaxRequestPayload.
void cmd_build(uint16_t cmd, const uint8_t* data, int32_t size);
// Checks size bytes at data as a reply to a request with code cmd; returns
// -1 when the check fails, else the header's result.
int32_t cmd_check_result(uint16_t cmd, const uint8_t* data, int32_t size);

namespace qx740 {

// The header at the start of data, as it stands (nothing checked); nullopt
// when fewer than head_size bytes are there.
std::optional<THead> ReadFrameHead(const uint8_t* data, size_t size);

// A whole, well-formed frame at the start of data.
struct FrameView {
  uint16_t cmd;
  int32_t result;
  const uint8_t* payload;  // inside data
  size_t payloadSize;
  size_t frameSize;  // header, payload and checksum
};

// Reads the frame at the start of data: the start mark, a packet_size that
// is not negative and whose payload and checksum are all there, and the
// checksum. Bytes after the checksum are ignored. nullopt when any fails.
std::optional<FrameView> ParseFrame(const uint8_t* data, size_t size);

// Builds a frame into out (which must hold 16 + size bytes); returns its length.
// Used by anything that must produce frames outside the shared buffers
// (the box model's replies).
int32_t BuildFrame(uint8_t* out, uint16_t cmd, int32_t result, const uint8_t* payload,
                   int32_t size);
}  // namespace qx740
