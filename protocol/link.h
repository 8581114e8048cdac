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

  // While at least one hold is taken (LinkHold), a link that opens a device
  // keeps the box open and claimed between exchanges: OpenUsb takes the
  // open box, CloseUSB leaves it open. A link with nothing to keep open
  // ignores holds.
  virtual void Hold() {}
  virtual void Release() {}
  // True when the exchange under way (or the last one) failed because the
  // box left the link, as opposed to a box that stayed silent.
  virtual bool BoxLeft() const { return false; }
};

// The link the command routines use; nullptr means no link (every command
// then fails with -1 without touching anything).
void SetCommandLink(Link* link);
Link* CommandLink();

// Holds a link for one operation of the operator that is a series of
// exchanges (a firmware upload of a file list, one box's steps in a batch),
// from its construction to its end: opening and claiming the box for every
// exchange costs as much as the exchange itself. The link still lets the
// box go after a failed exchange, on unplug, and when the last hold ends.
// Other commands started meanwhile (another page of the window) run on the
// same open box. The link must outlive the hold.
class LinkHold {
 public:
  // Holds the link the command routines use now (none: does nothing).
  LinkHold();
  explicit LinkHold(Link* link);
  ~LinkHold();
  LinkHold(const LinkHold&) = delete;
  LinkHold& operator=(const LinkHold&) = delete;

 private:
  Link* link_;
};

}  // namespace qx740
