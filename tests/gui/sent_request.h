#pragma once
// A request as a box in the window tests received it, and reading its
// payload back.

#include <QtGlobal>
#include <cstdint>
#include <cstring>
#include <vector>

#include "protocol/frame.h"

namespace qx740::test {

using Bytes = std::vector<uint8_t>;

struct Request {
  uint16_t cmd = 0;
  Bytes payload;
  Bytes frame;  // as written, header and checksum included
};

// A well-formed request frame split into code and payload.
inline Request DecodeRequest(const uint8_t* frame, size_t size) {
  const auto head = ReadFrameHead(frame, size);
  if (!head || head->packet_size < 0 ||
      size != static_cast<size_t>(head_size + head->packet_size + kChecksumSize)) {
    qFatal("malformed request frame");
  }
  return {head->cmd, Bytes(frame + head_size, frame + head_size + head->packet_size),
          Bytes(frame, frame + size)};
}

// The request's payload as a record; the payload may be longer (a chunk's
// head and its bytes, say).
template <typename Record>
Record PayloadAs(const Request& request) {
  Record record;
  if (request.payload.size() < sizeof record) qFatal("payload too short");
  std::memcpy(&record, request.payload.data(), sizeof record);
  return record;
}

}  // namespace qx740::test
