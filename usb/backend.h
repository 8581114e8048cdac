#pragma once
// The platform side of the USB link, as a table of backends (like libusb's
// OS backends): each one lists the device-interface paths it serves,
// recognises its own paths and opens them. The link walks the table in
// order: real USB devices first, then the virtual boxes that the simulator
// serves. Which backends there are is chosen per platform at build time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qx740 {

// Where a backend sends a diagnostic line meant for the operator.
using LogSink = std::function<void(const std::string&)>;

// An open device: the writes and reads of one exchange, or of a series of
// them while the link is held.
class DeviceHandle {
 public:
  virtual ~DeviceHandle() = default;
  // Sends len bytes as one transfer; false unless every byte went within
  // timeoutMs.
  virtual bool Write(const uint8_t* data, int32_t len, int timeoutMs) = 0;
  // Receives one transfer of at most capacity bytes into buf within
  // timeoutMs; got receives the count (0 when the read fails or times out).
  virtual bool Read(uint8_t* buf, uint32_t capacity, uint32_t& got, int timeoutMs) = 0;
  // The IN endpoint's largest packet, when the link is made of packets: a
  // reply whose length is a multiple of it is followed by a zero-length
  // packet. 0 for links without packets.
  virtual uint32_t InPacketSize() const { return 0; }
  // True once a write or read failed because the device left (unplugged,
  // restarted, the simulator gone), not because it was slow.
  virtual bool Gone() const { return false; }
  // Releases the device; further calls do nothing. The destructor closes too.
  virtual void Close() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* Name() const = 0;
  // Appends the path of every present device. False when the enumeration
  // could not run or stopped early; paths found before stay in the list.
  // A backend that cannot start at all lists nothing and logs nothing.
  virtual bool Enumerate(std::vector<std::string>& paths, const LogSink& log) = 0;
  // True when path has this backend's form.
  virtual bool Owns(const std::string& path) const = 0;
  // Opens path; nullptr when it cannot be opened.
  virtual std::unique_ptr<DeviceHandle> Open(const std::string& path, const LogSink& log) = 0;
  // The device's own serial-number text (a real box: its USB serial-number
  // string; a virtual box: its name); empty when it has none or cannot be
  // asked. Needs no claim of the device.
  virtual std::string SerialNumber(const std::string& /*path*/) { return {}; }
  // The box's short name in this backend's path grammar: what --device and
  // the batch call it (SIM0001, 1-1.4); empty when path has none. By
  // default the part after the last '#', as in usb#vid_0525&pid_a4a8#1-1.4.
  virtual std::string ShortName(const std::string& path) const;
};

// The serial number of the box at path, through the backend that owns it.
std::string DeviceSerialNumber(const std::string& path);

// The short name of the box at path, through the backend that owns it;
// empty when no backend owns path or the path has none.
std::string DeviceShortName(const std::string& path);

// How a box is shown to the operator: its short name, or the whole path
// when it has none.
std::string DeviceDisplayName(const std::string& path);

// The backends of the program, one instance each (usb/linux/,
// usb/windows/): real boxes through libusb on Linux, through the device
// set-up interface on Windows; virtual boxes on Unix sockets or named pipes.
Backend& LibusbBackend();    // Linux
Backend& SetupApiBackend();  // Windows
Backend& VirtualBackend();   // both

// The platform's table: real devices first, then virtual boxes.
std::vector<Backend*> PlatformBackends();

// The table in use: by default PlatformBackends().
const std::vector<Backend*>& Backends();

// The first backend in the table that owns path; nullptr when none does.
Backend* BackendFor(const std::string& path);

// Test seam: replaces the table while it lives, then restores the previous
// one. Only for tests; the program always uses the default table.
class ScopedBackendTable {
 public:
  explicit ScopedBackendTable(std::vector<Backend*> table);
  ~ScopedBackendTable();
  ScopedBackendTable(const ScopedBackendTable&) = delete;
  ScopedBackendTable& operator=(const ScopedBackendTable&) = delete;

 private:
  std::vector<Backend*> saved_;
};

}  // namespace qx740
