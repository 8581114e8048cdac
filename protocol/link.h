#pragma once
// The link seam: the four link operations through which every command
// exchange talks to a box. The program registers its link at start (the
// main window in the GUI, its own link in the command-line tool); tests
// register fakes or a box model.

#include <cstdint>

namespace qx740 {

class Link {
 public:
  virtual ~Link() = default;
  virtual bool OpenUsb() = 0;
  // True only when all wlen bytes were written.
  virtual bool WriteUSB(const uint8_t* wbuf, int32_t wlen) = 0;
  // One read of at most kMaxReplyRead bytes into buf; len gets the count
  // (0 on failure or time-out). Bytes of buf beyond len are untouched.
  virtual bool ReadUSB(uint8_t* buf, uint32_t& len) = 0;
  virtual bool CloseUSB() = 0;
};

// The link the command routines use; nullptr means no link (every command
// then fails with -1 without touching anything).
void SetCommandLink(Link* link);
Link* CommandLink();

}  // namespace qx740
