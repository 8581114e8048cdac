#pragma once
// qx740ctl's USB link: while it waits for the box's reply, a Ctrl+C is
// answered at once with how long the wait may still take (the reply is
// still read, so that it does not meet the next program); the command then
// ends with exit 130 after the exchange.

#include <cstdint>

#include "usb/usb_link.h"

namespace qx740::cli {

class StoppableUsbLink : public UsbLink {
 public:
  bool WriteUSB(const uint8_t* wbuf, int32_t wlen) override;
  bool ReadUSB(uint8_t* buf, uint32_t& len) override;

 private:
  uint16_t requestCmd_ = 0;  // 0: not a frame, the query limit applies
};

}  // namespace qx740::cli
