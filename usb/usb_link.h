#pragma once
// The USB link: finds the box among the device-interface paths of every
// platform backend (real USB through libusb, then virtual boxes served by
// qx740-sim) and opens, writes, reads and closes it for each exchange.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/link.h"

namespace qx740 {

// Read time limit: a read that has no reply by then fails with 0 bytes.
inline constexpr int kReadTimeLimitMs = 5000;

class DeviceHandle;  // an open device on one backend (usb/backend.h)

// The link state.
struct TUSB {
  std::string VID;  // "0525"
  std::string PID;  // "a4a8"
  bool isFindPrint = false;
  std::string PrintAddr;  // path from the last search that found the box
  std::unique_ptr<DeviceHandle> hDevHandle;  // open only during an exchange
};

class TUSBHelper {
 public:
  // Appends the path of every present device interface of every backend:
  // real devices first, then virtual boxes by name. False when a backend's
  // enumeration stopped early (paths found before stay in the list).
  bool SearchDevice(std::vector<std::string>& vDevicePaths);
};

class UsbLink : public Link {
 public:
  UsbLink();
  ~UsbLink() override;

  TUSB USB;

  // One search: the first path containing "vid_<VID>&pid_<PID>"
  // (case-sensitive) becomes PrintAddr.
  void FindPrinter();

  bool OpenUsb() override;
  bool WriteUSB(const uint8_t* wbuf, int32_t wlen) override;
  bool ReadUSB(uint8_t* buf, uint32_t& len) override;
  bool CloseUSB() override;

  void SetReadTimeLimitMs(int ms) { readTimeLimitMs_ = ms; }
  int ReadTimeLimitMs() const { return readTimeLimitMs_; }

  // Diagnostic lines (permission hints, ignored directories); the window
  // appends them to its log pane.
  void SetLogSink(std::function<void(const std::string&)> sink) { log_ = std::move(sink); }

 protected:
  void Log(const std::string& line) const;

 private:
  int readTimeLimitMs_ = kReadTimeLimitMs;
  std::function<void(const std::string&)> log_;
};

}  // namespace qx740
