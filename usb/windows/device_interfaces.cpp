#include "usb/windows/device_interfaces.h"

// after windows.h
#include <setupapi.h>

#include "support/windows/wide_text.h"

namespace qx740 {
namespace {

// The record sizes the calls check are those of this build's structures:
// 32 and 8 bytes on a 64-bit build, 28 and 5 on a 32-bit one. A size fixed
// for the other build makes every call fail with ERROR_INVALID_PARAMETER.
constexpr DWORD kInterfaceDataSize = sizeof(SP_DEVICE_INTERFACE_DATA);
constexpr DWORD kDetailHeadSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
#ifdef _WIN64
static_assert(kInterfaceDataSize == 32 && kDetailHeadSize == 8);
#endif

bool Fail(std::string* why, const char* call, DWORD error) {
  if (why) *why = std::string(call) + " failed: " + SystemMessage(error);
  return false;
}

// Closes the device information set on every way out.
class DeviceSet {
 public:
  explicit DeviceSet(HDEVINFO set) : set_(set) {}
  ~DeviceSet() {
    if (set_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set_);
  }
  DeviceSet(const DeviceSet&) = delete;
  DeviceSet& operator=(const DeviceSet&) = delete;
  HDEVINFO Get() const { return set_; }

 private:
  HDEVINFO set_;
};

}  // namespace

bool ListInterfacePaths(const GUID& klass, DWORD flags, std::vector<std::string>& paths,
                        std::string* why, DWORD recordSize) {
  const DeviceSet set(SetupDiGetClassDevsA(&klass, nullptr, nullptr, flags));
  if (set.Get() == INVALID_HANDLE_VALUE) {
    return Fail(why, "SetupDiGetClassDevsA", GetLastError());
  }
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = recordSize != 0 ? recordSize : kInterfaceDataSize;
    if (!SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &klass, index, &data)) {
      // Only this error is the end of the list; any other is a failure, not
      // "no more devices".
      const DWORD error = GetLastError();
      if (error == ERROR_NO_MORE_ITEMS) return true;
      return Fail(why, "SetupDiEnumDeviceInterfaces", error);
    }
    DWORD needed = 0;
    SetupDiGetDeviceInterfaceDetailA(set.Get(), &data, nullptr, 0, &needed, nullptr);
    if (needed < kDetailHeadSize) {
      return Fail(why, "SetupDiGetDeviceInterfaceDetailA", GetLastError());
    }
    // The detail record ends in the path; its head is aligned as the
    // structure wants.
    std::vector<SP_DEVICE_INTERFACE_DETAIL_DATA_A> storage(
        (needed + sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) - 1) /
        sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
    auto* detail = storage.data();
    detail->cbSize = kDetailHeadSize;
    if (!SetupDiGetDeviceInterfaceDetailA(set.Get(), &data, detail, needed, nullptr, nullptr)) {
      return Fail(why, "SetupDiGetDeviceInterfaceDetailA", GetLastError());
    }
    paths.emplace_back(detail->DevicePath);
  }
}

}  // namespace qx740
