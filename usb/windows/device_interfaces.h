#pragma once
// The device set-up interface's list of present device interfaces of one
// class, as the link needs it: each interface's path, to be opened with
// CreateFileW.

#include <windows.h>

#include <string>
#include <vector>

namespace qx740 {

// The interface class of USB printers (usbprint.sys), which the box's
// printer interface is: {28d78fad-5a12-11d1-ae5b-0000f803a8c2}.
inline constexpr GUID kUsbPrinterInterfaceClass = {
    0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};

// Appends the path of every present interface of klass. An empty class is
// true with nothing appended; false when the enumeration could not run or
// stopped early, with why naming the call and the system's reason (paths
// found before stay). flags are SetupDiGetClassDevsA's; the link passes
// DIGCF_PRESENT | DIGCF_DEVICEINTERFACE. recordSize is the size told to
// SetupDiEnumDeviceInterfaces: the structure's own; tests pass another to
// see that a refused call is a failure with its reason, not the list's end.
bool ListInterfacePaths(const GUID& klass, DWORD flags, std::vector<std::string>& paths,
                        std::string* why, DWORD recordSize = 0);

}  // namespace qx740
