#pragma once
// The address settings shared by "eth" and "wifi ip": DHCP, or a fixed
// address with mask, gateway and DNS server, checked as the window checks
// them.

#include <string>

namespace CLI {
class App;
}

namespace qx740::cli {

struct AddressOptions {
  bool dhcp = false;
  std::string ip, mask, gw, dns;  // local 8-bit text, as typed
};

void AddAddressOptions(CLI::App& command, AddressOptions& options);

// Neither --dhcp nor an address is a usage error (with the command's usage),
// and so is --dhcp with an address. Without DHCP every one of the four
// options must be given (those left out are named: "--gw is missing") and
// legal, checked in the order ip, mask, gw, dns; the first that fails ends
// with the window's message ("Wrong IP address entered", ...). Every text
// must fit its 20-byte field. Failures are usage errors. An address the box
// reads otherwise than it looks (192.168.010.021 is 192.168.8.17) is sent
// as typed, with a warning on stderr that says how the box reads it.
// command: "eth", "wifi ip".
void CheckAddressOptions(const std::string& command, const AddressOptions& options);

// A short description for the success line.
std::string DescribeAddressOptions(const AddressOptions& options);

}  // namespace qx740::cli
