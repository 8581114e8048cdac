// The DHCP box and the four address edits that the network page and the
// WiFi wizard share, read as the address check takes them.

#pragma once

#include <optional>

#include "support/address_entry.h"

class QCheckBox;
class QLineEdit;

namespace qx740 {

// The entry as 8-bit text without blanks at either end, once the address
// check has passed it; otherwise the check's message is shown, the refused
// edit gets the focus with its text selected, and nothing is returned.
std::optional<AddressEntry> TakeAddressEntry(const QCheckBox* dhcp, QLineEdit* ip, QLineEdit* mask,
                                             QLineEdit* gw, QLineEdit* dns);

}  // namespace qx740
