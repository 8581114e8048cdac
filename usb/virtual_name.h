#pragma once
// How the link names a virtual box. Its path is kVirtualPathPrefix, then
// where the box is served (a socket's folder on Linux, the pipe namespace
// on Windows), then the box's entry there: usb#vid_0525&pid_a4a8#<name>,
// written like a real box's device-interface path so that the link's search
// text finds it. The name (SIM0001) is what the simulator calls the box,
// the same after a restart: the box's short name and serial number.
// Shared by the virtual backends and the programs that serve the boxes.

#include <string>
#include <string_view>

namespace qx740 {

inline constexpr const char* kVirtualPathPrefix = "virtual:";
inline constexpr const char* kVirtualEntryPrefix = "usb#vid_0525&pid_a4a8#";

// The entry that serves the box called name.
inline std::string VirtualBoxEntry(std::string_view name) {
  return kVirtualEntryPrefix + std::string(name);
}

// The box's name in entry: the part after its last '#'; empty without one.
inline std::string VirtualBoxName(std::string_view entry) {
  const size_t hash = entry.rfind('#');
  return hash == std::string_view::npos ? std::string() : std::string(entry.substr(hash + 1));
}

// The name of the box whose entry ends path after its last separator (the
// folder's: '/' on Linux, '\\' on Windows); empty without one.
inline std::string VirtualBoxNameInPath(std::string_view path, char separator) {
  const size_t end = path.rfind(separator);
  return end == std::string_view::npos ? std::string() : VirtualBoxName(path.substr(end + 1));
}

}  // namespace qx740
