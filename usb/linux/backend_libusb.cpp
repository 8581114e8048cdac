// Real boxes on USB through libusb. A device's path names its identifiers
// and where it is plugged in: usb#vid_0525&pid_a4a8#1-1.4 (bus 1, port 1,
// then port 4 of the hub there), in lower-case hexadecimal so that the
// link's search text finds it.

#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "protocol/frame.h"
#include "usb/backend.h"
#include "usb/linux/libusb_path.h"

namespace qx740 {
namespace {

constexpr uint8_t kPrinterInterfaceClass = LIBUSB_CLASS_PRINTER;  // 7

// libusb has no "wait forever" other than 0; the link passes <= 0 for that.
unsigned int LibusbTimeout(int timeoutMs) {
  return timeoutMs > 0 ? static_cast<unsigned int>(timeoutMs) : 0u;
}

// The one libusb context of the program, and the kernel drivers it detached
// (given back when the program ends, so the system's printer driver gets the
// box again). Never destroyed: handles may outlive any static object.
class LibusbRuntime {
 public:
  static LibusbRuntime& Get() {
    static auto* runtime = new LibusbRuntime();
    return *runtime;
  }

  libusb_context* Context() const { return ctx_; }

  void RememberDetached(libusb_device* device, int interfaceNumber) {
    for (const Detached& d : detached_) {
      if (d.device == device && d.interfaceNumber == interfaceNumber) return;
    }
    if (detached_.empty()) std::atexit([] { Get().ReattachDrivers(); });
    detached_.push_back({libusb_ref_device(device), interfaceNumber});
  }

 private:
  struct Detached {
    libusb_device* device;
    int interfaceNumber;
  };

  LibusbRuntime() {
    // A machine without USB support leaves ctx_ empty: nothing is listed.
    if (libusb_init(&ctx_) != 0) ctx_ = nullptr;
  }

  void ReattachDrivers() {
    for (const Detached& d : detached_) {
      libusb_device_handle* handle = nullptr;
      if (libusb_open(d.device, &handle) == 0) {
        libusb_attach_kernel_driver(handle, d.interfaceNumber);
        libusb_close(handle);
      }
      libusb_unref_device(d.device);
    }
    detached_.clear();
  }

  libusb_context* ctx_ = nullptr;
  std::vector<Detached> detached_;
};

UsbLocation LocationOf(libusb_device* device, const libusb_device_descriptor& descriptor) {
  UsbLocation location;
  location.vid = descriptor.idVendor;
  location.pid = descriptor.idProduct;
  location.bus = libusb_get_bus_number(device);
  uint8_t ports[8];
  const int count = libusb_get_port_numbers(device, ports, sizeof ports);
  if (count > 0) location.ports.assign(ports, ports + count);
  return location;
}

// The printer interface to talk through: class 7 with a bulk OUT and a
// bulk IN endpoint.
struct PrinterInterface {
  int number = -1;
  int altSetting = 0;
  uint8_t outEndpoint = 0;
  uint8_t inEndpoint = 0;
  uint16_t outPacketSize = 0;  // wMaxPacketSize of each endpoint
  uint16_t inPacketSize = 0;
};

// The bytes of one packet: bits 0-10 of wMaxPacketSize (bits 11-12 count
// extra transactions of high-bandwidth isochronous and interrupt endpoints).
uint16_t PacketSizeOf(const libusb_endpoint_descriptor& ep) {
  return static_cast<uint16_t>(ep.wMaxPacketSize & 0x7FF);
}

std::optional<PrinterInterface> FindPrinterInterface(libusb_device* device) {
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != 0) return std::nullopt;
  std::optional<PrinterInterface> found;
  for (int i = 0; i < config->bNumInterfaces && !found; ++i) {
    const libusb_interface& iface = config->interface[i];
    for (int a = 0; a < iface.num_altsetting && !found; ++a) {
      const libusb_interface_descriptor& alt = iface.altsetting[a];
      if (alt.bInterfaceClass != kPrinterInterfaceClass) continue;
      PrinterInterface candidate{alt.bInterfaceNumber, alt.bAlternateSetting};
      int outs = 0;
      int ins = 0;
      for (int e = 0; e < alt.bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& ep = alt.endpoint[e];
        if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
        if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN) {
          ++ins;
          candidate.inEndpoint = ep.bEndpointAddress;
          candidate.inPacketSize = PacketSizeOf(ep);
        } else {
          ++outs;
          candidate.outEndpoint = ep.bEndpointAddress;
          candidate.outPacketSize = PacketSizeOf(ep);
        }
      }
      if (outs == 1 && ins == 1) found = candidate;
    }
  }
  libusb_free_config_descriptor(config);
  return found;
}

void ReportNoPermission(const std::string& path, const LogSink& log) {
  const std::string line = "No permission to open " + path +
                           ": install files/60-qx740.rules into /etc/udev/rules.d/ "
                           "(see docs/usb.md)";
  if (log) log(line);
  std::fprintf(stderr, "%s\n", line.c_str());
}

class LibusbHandle : public DeviceHandle {
 public:
  LibusbHandle(libusb_device_handle* handle, PrinterInterface iface)
      : handle_(handle), iface_(iface) {}
  ~LibusbHandle() override { Close(); }

  bool Write(const uint8_t* data, int32_t len, int timeoutMs) override {
    if (handle_ == nullptr || len < 0) return false;
    int sent = 0;
    const int rc = libusb_bulk_transfer(handle_, iface_.outEndpoint, const_cast<uint8_t*>(data),
                                        len, &sent, LibusbTimeout(timeoutMs));
    Note(rc);
    if (rc != 0 || sent != len) return false;
    // A transfer that ends with a full packet is not over for the box until
    // a shorter packet follows: without one, the box waits for more.
    if (len > 0 && iface_.outPacketSize > 0 && len % iface_.outPacketSize == 0) {
      int none = 0;
      uint8_t unused = 0;
      const int zlp = libusb_bulk_transfer(handle_, iface_.outEndpoint, &unused, 0, &none,
                                           LibusbTimeout(timeoutMs));
      Note(zlp);
      if (zlp != 0) return false;
    }
    return true;
  }

  uint32_t InPacketSize() const override { return iface_.inPacketSize; }

  bool Read(uint8_t* buf, uint32_t capacity, uint32_t& got, int timeoutMs) override {
    got = 0;
    if (handle_ == nullptr) return false;
    // A read must take whole packets: a shorter buffer than the packet the
    // box sends loses the rest of it (an overflow).
    uint32_t wanted = std::min<uint32_t>(capacity, kMaxReplyRead);
    if (iface_.inPacketSize > 0) wanted -= wanted % iface_.inPacketSize;
    if (wanted == 0) return false;
    int received = 0;
    const int rc = libusb_bulk_transfer(handle_, iface_.inEndpoint, buf, static_cast<int>(wanted),
                                        &received, LibusbTimeout(timeoutMs));
    Note(rc);
    // A time-out counts as no reply, even if part of one came.
    if (rc != 0) return false;
    got = static_cast<uint32_t>(received);
    return true;
  }

  bool Gone() const override { return gone_; }

  void Close() override {
    if (handle_ == nullptr) return;
    libusb_release_interface(handle_, iface_.number);
    libusb_close(handle_);
    handle_ = nullptr;
  }

 private:
  // usbfs fails every transfer of a device that left with ENODEV.
  void Note(int rc) {
    if (rc == LIBUSB_ERROR_NO_DEVICE) gone_ = true;
  }

  libusb_device_handle* handle_;
  PrinterInterface iface_;
  bool gone_ = false;
};

// Opens and claims the printer interface of device; nullptr on failure.
std::unique_ptr<DeviceHandle> OpenDevice(libusb_device* device, const std::string& path,
                                         const LogSink& log) {
  const std::optional<PrinterInterface> iface = FindPrinterInterface(device);
  if (!iface) return nullptr;

  libusb_device_handle* handle = nullptr;
  const int rc = libusb_open(device, &handle);
  if (rc == LIBUSB_ERROR_ACCESS) ReportNoPermission(path, log);
  if (rc != 0) return nullptr;

  // Only a driver that is surely bound is detached; "unknown" (an error)
  // leaves the claim to say whether the interface is free.
  if (libusb_kernel_driver_active(handle, iface->number) == 1 &&
      libusb_detach_kernel_driver(handle, iface->number) == 0) {
    LibusbRuntime::Get().RememberDetached(device, iface->number);
  }
  const int claim = libusb_claim_interface(handle, iface->number);
  if (claim == LIBUSB_ERROR_ACCESS) ReportNoPermission(path, log);
  if (claim != 0) {
    libusb_close(handle);
    return nullptr;
  }
  if (iface->altSetting != 0 &&
      libusb_set_interface_alt_setting(handle, iface->number, iface->altSetting) != 0) {
    libusb_release_interface(handle, iface->number);
    libusb_close(handle);
    return nullptr;
  }
  return std::make_unique<LibusbHandle>(handle, *iface);
}

class LibusbBackendImpl : public Backend {
 public:
  const char* Name() const override { return "libusb"; }

  bool Enumerate(std::vector<std::string>& paths, const LogSink&) override {
    libusb_context* ctx = LibusbRuntime::Get().Context();
    if (ctx == nullptr) return false;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx, &list);
    if (count < 0) return false;
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device_descriptor descriptor{};
      if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
      paths.push_back(FormatLibusbPath(LocationOf(list[i], descriptor)));
    }
    libusb_free_device_list(list, 1);
    return true;
  }

  bool Owns(const std::string& path) const override { return ParseLibusbPath(path).has_value(); }

  std::unique_ptr<DeviceHandle> Open(const std::string& path, const LogSink& log) override {
    std::unique_ptr<DeviceHandle> opened;
    AtPath(path, [&](libusb_device* device, const libusb_device_descriptor&) {
      opened = OpenDevice(device, path, log);
    });
    return opened;
  }

  std::string SerialNumber(const std::string& path) override {
    std::string serial;
    AtPath(path, [&](libusb_device* device, const libusb_device_descriptor& descriptor) {
      libusb_device_handle* handle = nullptr;
      if (descriptor.iSerialNumber == 0 || libusb_open(device, &handle) != 0) return;
      unsigned char text[256] = {};
      const int got = libusb_get_string_descriptor_ascii(handle, descriptor.iSerialNumber, text,
                                                         sizeof text - 1);
      if (got > 0) serial.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(got));
      libusb_close(handle);
    });
    return serial;
  }

 private:
  // Calls use with the device at path, when one is there; the device list
  // lives until use returns.
  template <typename Use>
  static void AtPath(const std::string& path, Use&& use) {
    const std::optional<UsbLocation> wanted = ParseLibusbPath(path);
    libusb_context* ctx = LibusbRuntime::Get().Context();
    if (!wanted || ctx == nullptr) return;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx, &list);
    if (count < 0) return;
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device_descriptor descriptor{};
      if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
      if (LocationOf(list[i], descriptor) != *wanted) continue;
      use(list[i], descriptor);
      break;
    }
    libusb_free_device_list(list, 1);
  }
};

}  // namespace

Backend& LibusbBackend() {
  static LibusbBackendImpl backend;
  return backend;
}

}  // namespace qx740
