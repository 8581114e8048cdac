#pragma once
// The address settings an operator types (wired network or WiFi): DHCP, or
// a fixed address with mask, gateway and DNS server. One check for the
// window's network page, the WiFi wizard and the command-line tool.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace qx740 {

// Each text's fixed field in the address record holds this many bytes.
inline constexpr size_t kAddressFieldWidth = 20;

enum class AddressField { kIp, kMask, kGateway, kDns };

struct AddressEntry {
  bool dhcp = false;
  // Local 8-bit text, as typed, in the order ip, mask, gateway, DNS.
  std::array<std::string, 4> texts;
};

struct AddressVerdict {
  bool accepted = true;
  AddressField field = AddressField::kIp;  // the refused one
  std::string message;                     // UTF-8; empty when accepted
};

// Without DHCP the four addresses must be legal, checked in the order ip,
// mask, gateway, DNS; the first that fails is refused ("Wrong IP address
// entered", ...). Then, DHCP or not, every text must fit its field; the
// first that does not is refused ("The gateway address is longer than 20
// bytes."). With DHCP the box ignores the addresses, so any text goes.
AddressVerdict CheckAddressEntry(const AddressEntry& entry);

// Whether the entry asks for DHCP and gives an address as well. The box
// would take DHCP and drop the addresses, so where the two are given apart
// (qx740ctl's options, a profile's keys) the entry is refused rather than
// its addresses lost. (The window's page sends what its edits hold.)
bool DhcpWithAddresses(const AddressEntry& entry);

// An address the box reads otherwise than it looks: a number with a leading
// 0 is octal ("010" is 8), one with 0x hexadecimal, as IsLegalIP takes
// them. `read` is the address the box will use, in plain dotted decimal.
struct AddressReading {
  AddressField field = AddressField::kIp;
  std::string typed;
  std::string read;
};

// The legal addresses of an entry without DHCP that read otherwise, in the
// order ip, mask, gateway, DNS; each is sent as typed (the rule is the
// window's), so that the operator is told what the box will make of it.
std::vector<AddressReading> AddressesReadOtherwise(const AddressEntry& entry);

// The field's name in messages: "IP address", "subnet mask", "gateway
// address", "DNS address".
const char* AddressFieldName(AddressField field);

// "the IP address 192.168.010.021 is read by the box as 192.168.8.17 (a
// number with a leading 0 is octal, with 0x hexadecimal)".
std::string DescribeReading(const AddressReading& reading);

}  // namespace qx740
