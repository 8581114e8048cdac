#include "usb/reply_reader.h"

#include <chrono>
#include <optional>

#include "protocol/frame.h"
#include "protocol/secret_wipe.h"

namespace qx740 {
namespace {

using Clock = std::chrono::steady_clock;

// The longest a drain may take, whatever the box sends.
constexpr auto kDrainBound = std::chrono::milliseconds(2000);

int MsUntil(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return static_cast<int>(left.count());
}

// The whole frame that the first len bytes at data begin with, when it
// passes the check of cmd_check_result as a reply to its own command (whose
// result -1 counts as a failed check); nullopt otherwise. One parse serves
// every question the reader asks of a read: checking the same bytes again
// for each cost a second checksum over every reply.
std::optional<FrameView> CheckedFrame(const uint8_t* data, uint32_t len) {
  auto frame = ParseFrame(data, len);
  if (frame && frame->result == -1) return std::nullopt;
  return frame;
}

}  // namespace

ReplyRead ReadReply(DeviceHandle& handle, uint16_t cmd, uint8_t* buf, int timeoutMs) {
  ReplyRead result;
  const bool limited = timeoutMs > 0;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int wait = 0;
    if (limited) {
      wait = MsUntil(end);
      if (wait <= 0) return result;
    }
    uint32_t got = 0;
    if (!handle.Read(buf, kMaxReplyRead, got, wait)) return result;
    if (got == 0) continue;  // the zero-length packet behind an earlier reply
    const auto frame = CheckedFrame(buf, got);
    if (frame && frame->cmd != cmd) {
      // A late answer to an earlier request: not ours, keep waiting.
      result.dropped += got;
      ++result.droppedFrames;
      continue;
    }
    result.len = got;
    result.whole = frame.has_value();
    const uint32_t packet = handle.InPacketSize();
    if (result.whole && got == kMaxReplyRead && packet > 0 && got % packet == 0 &&
        frame->frameSize == got) {
      // The reply ended exactly where the read did: the box sent a
      // zero-length packet behind it, which belongs to this exchange.
      uint8_t after[kMaxReplyRead];
      uint32_t extra = 0;
      if (handle.Read(after, sizeof after, extra, kTrailingPacketWaitMs) && extra > 0) {
        result.dropped += extra;
        result.whole = false;     // something else followed: let the link drain
        WipeBytes(after, extra);  // a late reply may carry a secret
      }
    }
    return result;
  }
}

uint32_t DrainStaleBytes(DeviceHandle& handle, int quietMs) {
  uint32_t dropped = 0;
  const Clock::time_point end = Clock::now() + kDrainBound;
  uint8_t buf[kMaxReplyRead];
  while (Clock::now() < end) {
    uint32_t got = 0;
    if (!handle.Read(buf, sizeof buf, got, quietMs)) break;
    dropped += got;
  }
  // What was drained may be a late reply that carries a secret.
  if (dropped > 0) WipeBytes(buf, sizeof buf);
  return dropped;
}

}  // namespace qx740
