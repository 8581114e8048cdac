/*
 * Reads the DHCP box and the four address edits into one entry, and hands it back only if
 * CheckAddressEntry accepts it.
 */
#include "ui/support/address_edits.h"

#include <QCheckBox>
#include <QLineEdit>

#include "support/ansi.h"
#include "ui/support/messages.h"

namespace qx740 {

std::optional<AddressEntry> TakeAddressEntry(const QCheckBox* dhcp, const QLineEdit* ip,
                                             const QLineEdit* mask, const QLineEdit* gw,
                                             const QLineEdit* dns) {
  AddressEntry entry;
  entry.dhcp = dhcp->isChecked();
  // The wizard copies these texts to its fields by index, so the order must stay ip, mask, gw,
  // dns.
  entry.texts = {ToAnsi(ip->text()), ToAnsi(mask->text()), ToAnsi(gw->text()), ToAnsi(dns->text())};
  if (const AddressVerdict verdict = CheckAddressEntry(entry); !verdict.accepted) {
    ::ShowMessage(verdict.message);
    return std::nullopt;
  }
  return entry;
}

}  // namespace qx740
