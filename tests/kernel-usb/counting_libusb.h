#pragma once
// The libusb backend, counting its opens: each one opens the device node
// and claims the box's printer interface. Put in place with
// ScopedBackendTable, it shows how often a program opened the box.

#include <memory>
#include <string>
#include <vector>

#include "usb/backend.h"

namespace qx740::kernel_usb {

class CountingLibusb : public Backend {
 public:
  const char* Name() const override { return LibusbBackend().Name(); }
  bool Enumerate(std::vector<std::string>& paths, const LogSink& log) override {
    return LibusbBackend().Enumerate(paths, log);
  }
  bool Owns(const std::string& path) const override { return LibusbBackend().Owns(path); }
  std::unique_ptr<DeviceHandle> Open(const std::string& path, const LogSink& log) override {
    ++opens;
    return LibusbBackend().Open(path, log);
  }
  int opens = 0;
};

}  // namespace qx740::kernel_usb
