#include "ui/support/address_edits.h"

#include <QCheckBox>
#include <QLineEdit>

#include "support/ansi.h"
#include "ui/support/messages.h"

namespace qx740 {

std::optional<AddressEntry> TakeAddressEntry(const QCheckBox* dhcp, QLineEdit* ip, QLineEdit* mask,
                                             QLineEdit* gw, QLineEdit* dns) {
  QLineEdit* const edits[] = {ip, mask, gw, dns};
  AddressEntry entry;
  entry.dhcp = dhcp->isChecked();
  // Blanks around an address cannot be seen and are no part of it.
  for (size_t i = 0; i < entry.texts.size(); ++i)
    entry.texts[i] = ToAnsi(edits[i]->text().trimmed());
  if (const AddressVerdict verdict = CheckAddressEntry(entry); !verdict.accepted) {
    ::ShowMessage(QString::fromStdString(verdict.message));
    // The operator mends the refused address next.
    QLineEdit* refused = edits[static_cast<size_t>(verdict.field)];
    refused->setFocus(Qt::OtherFocusReason);
    refused->selectAll();
    return std::nullopt;
  }
  return entry;
}

}  // namespace qx740
