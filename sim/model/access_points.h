#pragma once
// The access-point list that the simulated box reports for a WiFi scan:
// a header line, then one line per network, every line ended by LF, fields
// separated by TAB: MAC, channel, signal, encryption, SSID.

#include <string>

namespace qx740 {

// A varied neighbourhood: open and encrypted networks, two access points
// that share one SSID, and one SSID in non-ASCII UTF-8.
std::string DefaultAccessPointList();

}  // namespace qx740
