#pragma once
// The box inside the usb-guest machine: the printer gadget that qx740-sim
// serves on /dev/g_printer0 (the box's side), and what the host side of the
// same kernel sees of it in sysfs: where it enumerated, which driver holds
// its printer interface. usb-guest names the gadget's UDC file and the link
// speed in the environment.

#include <dirent.h>
#include <sys/klog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/sim_process.h"
#include "tests/common/write_file.h"

namespace qx740::kernel_usb {

inline constexpr const char* kGadgetDevice = "/dev/g_printer0";
inline constexpr const char* kPrinterNode = "/dev/usb/lp0";
inline constexpr const char* kUsbPathPrefix = "usb#vid_0525&pid_a4a8#";
inline constexpr const char* kSysfsDevices = "/sys/bus/usb/devices/";

inline std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Empty outside a usb-guest machine.
inline std::string UdcFile() {
  return Env("QX740_GADGET_UDC");
}
inline std::string UdcName() {
  return Env("QX740_UDC_NAME");
}
inline bool InGuest() {
  return !UdcFile().empty() && !UdcName().empty();
}
inline std::string Speed() {
  return Env("QX740_GUEST_SPEED");
}

// wMaxPacketSize of the bulk endpoints at the guest's link speed.
inline int PacketSize() {
  const std::string speed = Speed();
  if (speed == "full") return 64;
  if (speed == "super") return 1024;
  return 512;
}

// qx740-sim serving the gadget; it unbinds and binds the gadget itself when
// the box restarts or leaves the link.
inline std::vector<std::string> GadgetSimArgs(std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"--gadget", kGadgetDevice, "--gadget-udc", UdcFile()};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

inline std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The host side's device directory of the box ("1-1"), empty when absent.
inline std::string BoxDeviceName() {
  DIR* dir = opendir(kSysfsDevices);
  if (dir == nullptr) return {};
  std::string found;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const std::string base = kSysfsDevices + name + "/";
    if (ReadLine(base + "idVendor") == "0525" && ReadLine(base + "idProduct") == "a4a8") {
      found = name;
      break;
    }
  }
  closedir(dir);
  return found;
}

// The path the libusb backend gives the box: bus and port path as sysfs
// names the device.
inline std::string ExpectedUsbPath() {
  const std::string name = BoxDeviceName();
  return name.empty() ? "" : kUsbPathPrefix + name;
}

// The driver bound to the box's printer interface, empty when none is.
inline std::string PrinterInterfaceDriver() {
  const std::string name = BoxDeviceName();
  if (name.empty()) return {};
  char target[256];
  const std::string link = kSysfsDevices + name + "/" + name + ":1.0/driver";
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  const std::string text(target, static_cast<size_t>(n));
  return text.substr(text.rfind('/') + 1);
}

inline bool Exists(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0;
}

inline bool UsblpLoaded() {
  return Exists("/sys/module/usblp");
}

// The box is on the link as the host sees it, and with withDriver usblp
// holds it again when usblp is loaded: the state usb-guest starts the
// command in.
inline bool BoxSettled(bool withDriver = true) {
  if (BoxDeviceName().empty() || !Exists(kGadgetDevice)) return false;
  if (!withDriver || !UsblpLoaded()) return true;
  return PrinterInterfaceDriver() == "usblp" && Exists(kPrinterNode);
}

// The kernel's log, as dmesg shows it.
inline std::string KernelLog() {
  constexpr int kReadAll = 3;
  constexpr int kBufferSize = 10;
  const int size = klogctl(kBufferSize, nullptr, 0);
  if (size <= 0) return {};
  std::string text(static_cast<size_t>(size), '\0');
  const int got = klogctl(kReadAll, text.data(), size);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

// Writes a line of our own into the kernel's log; KernelLogLines() counts
// from its last occurrence on, so a log that wrapped meanwhile cannot
// confuse the count.
inline bool MarkKernelLog(const std::string& marker) {
  std::ofstream kmsg("/dev/kmsg");
  kmsg << marker << '\n';
  kmsg.flush();
  return static_cast<bool>(kmsg);
}

// Lines of the kernel's log after the last marker that contain every one
// of parts.
inline int KernelLogLines(const std::string& marker, const std::vector<std::string>& parts) {
  const std::string log = KernelLog();
  const size_t marked = log.rfind(marker);
  if (marked == std::string::npos) return -1;
  int count = 0;
  size_t begin = log.find('\n', marked);
  while (begin != std::string::npos && ++begin < log.size()) {
    size_t end = log.find('\n', begin);
    if (end == std::string::npos) end = log.size();
    const std::string_view line(log.data() + begin, end - begin);
    bool all = true;
    for (const auto& part : parts)
      all = all && line.find(part) != std::string_view::npos;
    if (all) ++count;
    begin = end;
  }
  return count;
}

inline bool WriteUdc(const std::string& text) {
  std::ofstream out(UdcFile());
  out << text << '\n';
  out.flush();
  return static_cast<bool>(out);
}
// An empty line unbinds the gadget: the box leaves the bus.
inline bool Unplug() {
  return WriteUdc("");
}
// Binds the gadget again (when it is not bound) and waits until the host
// side has it back.
inline bool PlugAndSettle(bool withDriver = true) {
  if (ReadLine(UdcFile()).empty() && !WriteUdc(UdcName())) return false;
  return e2e::SimProcess::WaitFor([withDriver] { return BoxSettled(withDriver); });
}

// Bytes that differ from file to file and position to position.
inline std::vector<uint8_t> FirmwareBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes)
    b = static_cast<uint8_t>(random());
  return bytes;
}

inline uint32_t ByteSum(const std::vector<uint8_t>& bytes) {
  return std::accumulate(bytes.begin(), bytes.end(), uint32_t{0});
}

using qx740::test::WriteFile;

}  // namespace qx740::kernel_usb
