// Real boxes on Windows, through the device set-up interface: the present
// interfaces of the USB printer class, each opened by its path with
// CreateFileW for one exchange. A path looks like
//   \\?\usb#vid_0525&pid_a4a8#<instance>#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}
// where the part after the last '#' is the interface class, the same for
// every box: the box's short name is the instance before it (its USB serial
// number when it has one).

#include <windows.h>
// after windows.h
#include <setupapi.h>

#include <algorithm>
#include <vector>

#include "support/windows/wide_text.h"
#include "usb/backend.h"
#include "usb/windows/device_interfaces.h"
#include "usb/windows/overlapped_io.h"

namespace qx740 {
namespace {

constexpr const char* kDevicePathPrefix = R"(\\?\)";

class DeviceFile : public DeviceHandle {
 public:
  explicit DeviceFile(HANDLE file) : file_(file) {}
  ~DeviceFile() override { Close(); }

  bool Write(const uint8_t* data, int32_t len, int timeoutMs) override {
    if (file_ == INVALID_HANDLE_VALUE || len < 0) return false;
    const IoResult sent = WriteWithin(file_, data, static_cast<DWORD>(len), timeoutMs);
    Note(sent);
    return sent.end == IoEnd::kDone && sent.got == static_cast<DWORD>(len);
  }

  bool Read(uint8_t* buf, uint32_t capacity, uint32_t& got, int timeoutMs) override {
    got = 0;
    if (file_ == INVALID_HANDLE_VALUE || capacity == 0) return false;
    const IoResult read = ReadWithin(file_, buf, capacity, timeoutMs);
    Note(read);
    // What came before a time-out's cancel took effect is kept.
    got = read.got;
    return got > 0 || read.end == IoEnd::kDone;
  }

  bool Gone() const override { return gone_; }

  void Close() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }

 private:
  void Note(const IoResult& result) {
    if (result.end == IoEnd::kFailed && IsGoneError(result.error)) gone_ = true;
  }

  HANDLE file_;
  bool gone_ = false;
};

class SetupApiBackendImpl : public Backend {
 public:
  const char* Name() const override { return "setupapi"; }

  bool Enumerate(std::vector<std::string>& paths, const LogSink& log) override {
    std::string why;
    if (ListInterfacePaths(kUsbPrinterInterfaceClass, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, paths,
                           &why)) {
      return true;
    }
    if (log) log("USB printers could not be listed: " + why);
    return false;
  }

  bool Owns(const std::string& path) const override { return path.starts_with(kDevicePathPrefix); }

  std::string ShortName(const std::string& path) const override {
    const size_t last = path.rfind('#');
    if (last == std::string::npos || last == 0) return {};
    const size_t before = path.rfind('#', last - 1);
    if (before == std::string::npos) return {};
    return path.substr(before + 1, last - before - 1);
  }

  // Windows names a device by its USB serial number where it has one, and
  // makes up an instance with '&' in it otherwise.
  std::string SerialNumber(const std::string& path) override {
    const std::string instance = ShortName(path);
    return instance.find('&') == std::string::npos ? instance : std::string();
  }

  std::unique_ptr<DeviceHandle> Open(const std::string& path, const LogSink&) override {
    if (!Owns(path)) return nullptr;
    const HANDLE file = CreateFileW(WideText(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<DeviceFile>(file);
  }
};

}  // namespace

Backend& SetupApiBackend() {
  static SetupApiBackendImpl backend;
  return backend;
}

}  // namespace qx740
