#pragma once
// What the terminal shows of a box attempt: one summary line per box.

#include <string>

#include "provision/box_record.h"

namespace qx740::cli {

// "SIM0002  ok  sn=QX-0002  (firmware 2 files, wired, wifi join, remote, restart)",
// "SIM0003  FAILED at remote: the box refused (code -3); QX-0003 is spent".
std::string SummaryLine(const provision::BoxRecord& record);

// The part of a box's path after its last '#' (SIM0002, 1-1.4).
std::string ShortBoxName(const std::string& path);

}  // namespace qx740::cli
