// The DHCP box and the four address edits that the network page and the
// WiFi wizard share, read as the address check takes them.

#pragma once

#include <optional>

#include "support/address_entry.h"

class QCheckBox;
class QLineEdit;

namespace qx740 {

// The entry as 8-bit text, once the address check has passed it; otherwise
// the check's message is shown and nothing is returned.
std::optional<AddressEntry> TakeAddressEntry(const QCheckBox* dhcp, const QLineEdit* ip,
                                             const QLineEdit* mask, const QLineEdit* gw,
                                             const QLineEdit* dns);

}  // namespace qx740
