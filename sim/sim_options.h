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
  int firstBox = 1;
  // One box on a USB printer gadget's character device instead of sockets.
  std::string gadget;
  std::string gadgetUdc;  // the gadget's configfs UDC attribute, or empty
  std::string versionText;
  std::optional<std::string> printer;
  bool bluetooth = false;
  bool wifi = true;
  std::array<uint8_t, 6> macBase{};
  double restartSeconds = 3;
  double replugSeconds = 5;
  std::string stateFile;
  std::string stateFirmware = "digest";  // or "bytes": the files' bytes in base64 too
  FaultTable faults;                     // for every box
  std::map<int, FaultTable> boxFaults;   // besides those, by box number (1-based)
  // Batch: the boxes appear one after another, each when the one before left.
  bool batch = false;
  double batchGapSeconds = 0.5;
  std::optional<double> batchLeaveAfterSeconds;  // idle time after a request
  bool batchExit = false;                        // end once the last box left
  std::optional<std::string> apList;             // the scan reply; the built-in list when unset
  bool announce = true;
  sockaddr_in announceTo{};
  int intervalMs = 1000;
  int datagramGarbage = 0;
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
