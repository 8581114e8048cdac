#pragma once
// The USB link: finds the box among the device-interface paths of every
// platform backend (real USB through libusb, then virtual boxes served by
// qx740-sim) and opens, writes, reads and closes it for each exchange, or
// keeps it open from the first exchange to the last of a held operation.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "protocol/link.h"
#include "protocol/reply_limits.h"
#include "usb/backend.h"

namespace qx740 {

// The link state.
struct TUSB {
  std::string VID;  // "0525"
  std::string PID;  // "a4a8"
  bool isFindPrint = false;
  std::string PrintAddr;  // path from the last search that found the box
  // Open during an exchange, and between the exchanges of a held operation.
  std::unique_ptr<DeviceHandle> hDevHandle;
};

class TUSBHelper {
 public:
  // log receives what a backend has to tell the operator (an ignored
  // virtual box directory, say); without it such lines are dropped.
  explicit TUSBHelper(LogSink log = {}) : log_(std::move(log)) {}

  // Appends the path of every present device interface of every backend:
  // real devices first, then virtual boxes by name. False when a backend's
  // enumeration stopped early (paths found before stay in the list).
  bool SearchDevice(std::vector<std::string>& vDevicePaths);

 private:
  LogSink log_;
};

class UsbLink : public Link {
 public:
  UsbLink();
  ~UsbLink() override;

  // The box's USB identifiers. The link starts with empty ones, as the
  // window does until its creation handler stores them; the command-line
  // tool stores them at once.
  static constexpr const char* kBoxVID = "0525";
  static constexpr const char* kBoxPID = "a4a8";
  void UseBoxIdentifiers() {
    USB.VID = kBoxVID;
    USB.PID = kBoxPID;
  }
  // "vid_<VID>&pid_<PID>", the text a device's path must contain.
  std::string SearchText() const { return "vid_" + USB.VID + "&pid_" + USB.PID; }

  TUSB USB;

  // One search: the first path containing "vid_<VID>&pid_<PID>"
  // (case-sensitive) becomes PrintAddr. A box held open that the search no
  // longer finds there is let go.
  void FindPrinter();

  // Held, OpenUsb takes the box already open on PrintAddr, and CloseUSB
  // keeps it open after an exchange that ended with a whole reply. Any other
  // end (no reply, a broken one, the box gone), a restart, a search that
  // loses the box and the end of the last hold close it; the next exchange
  // opens it anew.
  bool OpenUsb() override;
  bool WriteUSB(const uint8_t* wbuf, int32_t wlen) override;
  bool ReadUSB(uint8_t* buf, uint32_t& len) override;
  bool CloseUSB() override;
  void Hold() override;
  void Release() override;
  bool BoxLeft() const override { return boxLeft_; }
  bool Held() const { return holds_ > 0; }

  // One read time limit for every command in place of the per-command
  // limits (qx740ctl --timeout, tests); <= 0 waits without limit.
  void SetReadTimeLimitMs(int ms) { readLimitOverrideMs_ = ms; }
  // The limit for the reply to a request with code cmd.
  int ReadTimeLimitMs(uint16_t cmd) const {
    return readLimitOverrideMs_ ? *readLimitOverrideMs_ : ReplyTimeLimitMs(cmd);
  }

  // Diagnostic lines (permission hints, ignored directories); the window
  // appends them to its log pane. A search repeats a line only after a
  // search without it, so a lasting condition is told once, not every tick.
  void SetLogSink(std::function<void(const std::string&)> sink) { log_ = std::move(sink); }
  // Lines about the link's own housekeeping (stale bytes drained, late
  // replies dropped): the log pane, and qx740ctl --verbose.
  void SetDetailSink(std::function<void(const std::string&)> sink) { detail_ = std::move(sink); }

 protected:
  void Log(const std::string& line) const;
  void Detail(const std::string& line) const;
  // The box is being waited for on a command it works on before it answers
  // (for seconds): the window shows a busy cursor meanwhile. Quick replies
  // are not announced: an upload's chunks, hundreds a second, would make
  // the cursor flicker and cost more than the exchange itself.
  virtual void WaitingForBox(bool /*waiting*/) {}
  // The read buffer as the last exchange left it: what a memory dump would
  // find there (for the tests of its wipe).
  const std::array<uint8_t, kMaxReplyRead>& ReadBuffer() const { return readBuffer_; }

 private:
  void Drain(const char* when, int quietMs);
  // Closes the device, whatever holds there are.
  void LetGo();

  // Where every read lands before it is copied to the caller: wiped after
  // a reply that carries a secret (the app key of mqtt get), as the frame
  // buffers are, and whenever a stray frame was dropped in it.
  std::array<uint8_t, kMaxReplyRead> readBuffer_{};
  std::optional<int> readLimitOverrideMs_;
  std::function<void(const std::string&)> log_;
  std::function<void(const std::string&)> detail_;
  std::vector<std::string> lastSearchNotes_;
  // The exchange under way: the request's code when it was a frame, and
  // whether it ended with a whole, checked reply.
  std::optional<uint16_t> requestCmd_;
  bool exchangeClean_ = false;
  // Paths already drained once by this process.
  std::set<std::string> drainedPaths_;
  int holds_ = 0;
  bool inExchange_ = false;  // between OpenUsb and CloseUSB
  bool boxLeft_ = false;     // the exchange failed because the device left
  std::string openPath_;     // the path hDevHandle was opened on
};

}  // namespace qx740
