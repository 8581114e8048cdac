#pragma once
// The messages of the virtual USB link, between the host's virtual backend
// and a box served by the simulator, over one connection that keeps message
// boundaries: a Unix SOCK_SEQPACKET socket on Linux, a named pipe in message
// mode on Windows. Both sides use this header, so the format lives here only.
//
// Every message starts with a one-byte kind tag:
//
//   host -> box  0x01 write         tag, then one whole request frame
//   host -> box  0x02 read request  tag, then u32 capacity (little-endian, > 0)
//   host -> box  0x03 cancel        tag only: the outstanding read gave up
//   box -> host  0x81 data          tag, then 0..capacity bytes of one reply
//
// The box keeps its reply bytes in a queue of its own, as a USB IN endpoint
// does, and sends them only in answer to a read request: at most capacity
// bytes from the head of the queue, never bytes of two replies in one data
// message. Bytes no read asked for stay queued for a later read, on this
// connection or a later one.

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/uio.h>
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qx740::virtual_wire {

enum class Kind : uint8_t {
  kWrite = 0x01,
  kReadRequest = 0x02,
  kCancel = 0x03,
  kData = 0x81,  // the high bit marks the box's direction, like an IN endpoint
};

inline constexpr size_t kTagSize = 1;
inline constexpr size_t kReadRequestSize = kTagSize + sizeof(uint32_t);

// One received message, its body pointing into the caller's buffer.
struct Message {
  Kind kind;
  const uint8_t* body = nullptr;  // write: the frame; data: the reply bytes
  size_t bodySize = 0;
  uint32_t capacity = 0;  // read request only
};

// Reads a received message; nothing when its tag is unknown or its length
// does not fit its kind.
inline std::optional<Message> Decode(const uint8_t* data, size_t size) {
  if (size < kTagSize) return std::nullopt;
  const auto kind = static_cast<Kind>(data[0]);
  Message message{kind, data + kTagSize, size - kTagSize, 0};
  switch (kind) {
    case Kind::kWrite:
    case Kind::kData:
      return message;
    case Kind::kCancel:
      if (size != kTagSize) return std::nullopt;
      message.body = nullptr;
      return message;
    case Kind::kReadRequest:
      if (size != kReadRequestSize) return std::nullopt;
      message.capacity = static_cast<uint32_t>(data[1]) | static_cast<uint32_t>(data[2]) << 8 |
                         static_cast<uint32_t>(data[3]) << 16 |
                         static_cast<uint32_t>(data[4]) << 24;
      message.body = nullptr;
      message.bodySize = 0;
      if (message.capacity == 0) return std::nullopt;
      return message;
  }
  return std::nullopt;
}

// The body of a read request: capacity, little-endian.
inline std::array<uint8_t, sizeof(uint32_t)> CapacityBytes(uint32_t capacity) {
  return {static_cast<uint8_t>(capacity), static_cast<uint8_t>(capacity >> 8),
          static_cast<uint8_t>(capacity >> 16), static_cast<uint8_t>(capacity >> 24)};
}

// Tag and body as one message, for a link that writes a message from one
// buffer.
inline std::vector<uint8_t> Encode(Kind kind, const uint8_t* body, size_t bodySize) {
  std::vector<uint8_t> message(kTagSize + bodySize);
  message[0] = static_cast<uint8_t>(kind);
  for (size_t i = 0; i < bodySize; ++i)
    message[kTagSize + i] = body[i];
  return message;
}

#ifndef _WIN32
// Sends tag and body as one message without copying the body; flags as for
// sendmsg(). Returns what sendmsg() returns: the bytes sent (tag included)
// or -1 with errno set.
inline ssize_t Send(int fd, Kind kind, const uint8_t* body, size_t bodySize, int flags) {
  uint8_t tag = static_cast<uint8_t>(kind);
  iovec parts[2] = {{&tag, kTagSize}, {const_cast<uint8_t*>(body), bodySize}};
  msghdr header{};
  header.msg_iov = parts;
  header.msg_iovlen = bodySize > 0 ? 2 : 1;
  return sendmsg(fd, &header, flags);
}

inline ssize_t SendReadRequest(int fd, uint32_t capacity, int flags) {
  const auto body = CapacityBytes(capacity);
  return Send(fd, Kind::kReadRequest, body.data(), body.size(), flags);
}
#endif

}  // namespace qx740::virtual_wire
