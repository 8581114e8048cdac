#pragma once
// A box on an emulated USB bus: a umockdev testbed with the box's device
// description and a usbdevfs ioctl handler of our own that plays the box's
// bulk endpoints as the kernel's printer gadget does: host writes reach the
// responder once a transfer ends with a short or zero-length packet; its
// answer is queued and fills the next bulk IN transfers; what a transfer
// does not take stays queued for the next one, and a reply that ends on a
// packet boundary leaves a zero-length packet behind a read that it filled.
// A bulk IN transfer with no answer stays pending until libusb gives up on
// it (its time limit).
//
// Needs the umockdev preload library: run under umockdev-wrapper.

#include <cstddef>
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
  // Puts it back where it was, as a new device; empty when that worked,
  // else what failed.
  std::string Replug();
  // How often the host claimed the box's interface.
  int Claims() const;

  // Whether the system's printer driver holds the box's interface (until
  // it is disconnected); by default none does.
  void SetKernelDriverBound(bool bound);
  // How often a kernel driver was disconnected from the interface.
  int DriverDisconnects() const;

  // Every message the box was given so far, in order (host writes as the
  // box sees them: a write that ended on a full packet joins what follows).
  std::vector<Bytes> OutTransfers() const;
  // How many zero-length OUT packets the host sent.
  int ZeroLengthPackets() const;

  // The box writes reply now, whether or not anyone waits for it (a late
  // reply, or bytes left from an earlier program).
  void QueueReply(Bytes reply);
  // Reply bytes the host has not read yet.
  size_t QueuedReplyBytes() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qx740::testing
