#pragma once
// The address settings an operator types (wired network or WiFi): DHCP, or
// a fixed address with mask, gateway and DNS server. One check for the
// window's network page, the WiFi wizard and the command-line tool.

#include <QString>
#include <array>
#include <cstddef>
#include <string>

#include "support/fixed_texts.h"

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
  QString message;                         // empty when accepted
  // The texts of the message (support/fixed_texts.h), for a front end that
  // words it in another language: the text of an illegal address, or the
  // field's name in the too-long text.
  bool tooLong = false;
  Msg text = Msg::kWrongIp;
};

// Without DHCP the four addresses must be legal, checked in the order ip,
// mask, gateway, DNS; the first that fails is refused ("Wrong IP address
// entered", ...). Then, DHCP or not, every text must fit its field; the
// first that does not is refused ("The gateway address is longer than 20
// bytes."). With DHCP the box ignores the addresses, so any text goes.
AddressVerdict CheckAddressEntry(const AddressEntry& entry);

}  // namespace qx740
