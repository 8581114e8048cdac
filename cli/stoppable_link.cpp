#include "cli/stoppable_link.h"

#include <chrono>
#include <optional>

#include "cli/interrupt.h"
#include "protocol/frame.h"

namespace qx740::cli {

bool StoppableUsbLink::WriteUSB(const uint8_t* wbuf, int32_t wlen) {
  const auto head = ReadFrameHead(wbuf, wlen > 0 ? static_cast<size_t>(wlen) : 0);
  requestCmd_ = head ? head->cmd : 0;
  return UsbLink::WriteUSB(wbuf, wlen);
}

bool StoppableUsbLink::ReadUSB(uint8_t* buf, uint32_t& len) {
  using Clock = std::chrono::steady_clock;
  const int limitMs = ReadTimeLimitMs(requestCmd_);
  const BoxWait wait(limitMs > 0 ? std::optional(Clock::now() + std::chrono::milliseconds(limitMs))
                                 : std::nullopt);
  return UsbLink::ReadUSB(buf, len);
}

}  // namespace qx740::cli
