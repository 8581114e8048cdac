#pragma once
// Reading the box's reply from a link that is a byte stream with a memory.
// Reply bytes the host does not read stay queued in the box for the next
// read, across close and reopen: a reply that came after the read's time
// limit, the rest of a reply longer than one read, the zero-length packet
// behind a reply that filled the read exactly. Left there, they would be
// taken for the answer to the next request. So the link drains such bytes
// before its first exchange with a box and after any exchange that did not
// end with a whole, checked reply, and a whole reply to another command that
// arrives while it waits is dropped.

#include <cstdint>

#include "usb/backend.h"

namespace qx740 {

// How long a drain waits for more stale bytes before it counts the box as
// quiet, and how long the reader waits for the zero-length packet behind a
// reply that filled its buffer.
inline constexpr int kDrainQuietMs = 50;
// Before the first exchange the stale bytes are those an earlier program
// left: they wait in the box already and come at the first read, so a short
// quiet time tells an empty queue. (A reply still on its way then is a whole
// reply to another command, which the reader drops.) Every program start
// pays this wait.
inline constexpr int kFirstDrainQuietMs = 10;
inline constexpr int kTrailingPacketWaitMs = 100;

struct ReplyRead {
  uint32_t len = 0;            // bytes of the reply in the caller's buffer; 0 when none came
  bool whole = false;          // a whole reply to the request, with a valid checksum
  uint32_t dropped = 0;        // bytes of replies to other commands dropped on the way
  uint32_t droppedFrames = 0;  // how many such replies
};

// Reads the reply to a request with code cmd into buf (capacity at least
// kMaxReplyRead) within timeoutMs (<= 0: no limit). Whole, valid replies to
// other commands are dropped and the read goes on within the same limit.
// Whatever else comes first is the reply, whole or not, as one read gave it.
ReplyRead ReadReply(DeviceHandle& handle, uint16_t cmd, uint8_t* buf, int timeoutMs);

// Reads and drops whatever the box has queued until it stays quiet for
// quietMs; returns the number of bytes dropped. Stops after a bounded
// time, so that a box that never stops sending cannot hold the program.
uint32_t DrainStaleBytes(DeviceHandle& handle, int quietMs = kDrainQuietMs);

}  // namespace qx740
