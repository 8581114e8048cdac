#pragma once
// A box on an emulated USB bus: a umockdev testbed with the box's device
// description and a usbdevfs ioctl handler of our own that plays the box's
// bulk endpoints. Each bulk OUT transfer goes to a responder; its answer
// completes the next bulk IN transfer. A bulk IN transfer with no answer
// stays pending until libusb gives up on it (its time limit).
//
// Needs the umockdev preload library: run under umockdev-wrapper.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qx740::testing {

using Bytes = std::vector<uint8_t>;
// Answers one OUT transfer; nullopt sends nothing back.
using Responder = std::function<std::optional<Bytes>(const Bytes& out)>;

class EmulatedPrinter {
 public:
  static constexpr const char* kDeviceNode = "/dev/bus/usb/001/002";
  static constexpr const char* kSysPath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";
  // The path the libusb backend gives this device.
  static constexpr const char* kLinkPath = "usb#vid_0525&pid_a4a8#1-1";

  // deviceFile: the umockdev description of the box.
  EmulatedPrinter(const std::string& deviceFile, Responder responder);
  ~EmulatedPrinter();
  EmulatedPrinter(const EmulatedPrinter&) = delete;
  EmulatedPrinter& operator=(const EmulatedPrinter&) = delete;

  // False when not running under the preload library.
  bool InMockEnvironment() const;
  // Empty when the testbed and the handler are in place, else what failed.
  const std::string& SetupError() const;

  // Removes the box from the bus.
  void Unplug();

  // Whether the system's printer driver holds the box's interface (until
  // it is disconnected); by default none does.
  void SetKernelDriverBound(bool bound);
  // How often a kernel driver was disconnected from the interface.
  int DriverDisconnects() const;

  // Every OUT transfer so far, in order.
  std::vector<Bytes> OutTransfers() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qx740::testing
