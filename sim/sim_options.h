#pragma once
// Command-line options of qx740-sim.

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/model/box_fault.h"

namespace qx740::sim {

struct SimOptions {
  int boxes = 1;
  // The first box's number (SIM0001 by default): several simulators side by
  // side on one link, each serving boxes of its own.
  int first_box = 1;
  // One box on a USB printer gadget's character device instead of sockets.
  std::string gadget;
  std::string gadget_udc;  // the gadget's configfs UDC attribute, or empty
  std::string version_text;
  std::optional<std::string> printer;
  bool bluetooth = false;
  bool wifi = true;
  std::array<uint8_t, 6> mac_base{};
  double restart_seconds = 3;
  double replug_seconds = 5;
  std::string state_file;
  std::string state_firmware = "digest";  // or "bytes": the files' bytes in base64 too
  FaultTable faults;                      // for every box
  std::map<int, FaultTable> box_faults;   // besides those, by box number (1-based)
  // Batch: the boxes appear one after another, each when the one before left.
  bool batch = false;
  double batch_gap_seconds = 0.5;
  std::optional<double> batch_leave_after_seconds;  // idle time after a request
  bool batch_exit = false;                          // end once the last box left
  std::optional<std::string> ap_list;               // the scan reply; the built-in list when unset
  bool announce = true;
  sockaddr_in announce_to{};
  int interval_ms = 1000;
  int datagram_garbage = 0;
  uint32_t seed = 740;
  bool verbose = false;
};

// Reads the options; on --help or a mistake returns the exit code that the
// program ends with (help and errors already printed).
std::optional<int> ParseSimOptions(int argc, char** argv, SimOptions& options);

// "QX740-SIM0001" and the like: the box's name and the socket name's tail.
std::string BoxSerial(int index);
// The MAC address text of box index (0-based): the base plus index.
std::string BoxMac(const std::array<uint8_t, 6>& base, int index);

}  // namespace qx740::sim
