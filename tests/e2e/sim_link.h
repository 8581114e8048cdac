#pragma once
// Connects the command routines to the first box of a running simulator
// through the program's own USB link (its virtual backend).

#include <string>

#include "e2e/sim_process.h"
#include "protocol/link.h"
#include "usb/usb_link.h"
#include "usb/virtual_dir.h"

namespace qx740::e2e {

class SimLink {
 public:
  explicit SimLink(const SimProcess& sim) : sim_(sim) {
    sim.UseForThisProcess();
    link_.UseBoxIdentifiers();
    link_.FindPrinter();
    SetCommandLink(&link_);
  }
  ~SimLink() { SetCommandLink(nullptr); }
  SimLink(const SimLink&) = delete;
  SimLink& operator=(const SimLink&) = delete;

  // True when the search picked the simulator's first box.
  bool FoundBox() const {
    return link_.USB.isFindPrint && link_.USB.PrintAddr == kVirtualPathPrefix + sim_.SocketPath(1);
  }
  UsbLink& Link() { return link_; }

 private:
  const SimProcess& sim_;
  UsbLink link_;
};

}  // namespace qx740::e2e
