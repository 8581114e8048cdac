/*
 * Checks the four typed addresses in two passes, legality first and length second, and reports the
 * first failure with its field.
 */
#include "support/address_entry.h"

#include "support/ansi.h"
#include "support/field_limits.h"
#include "support/text.h"

namespace qx740 {
namespace {

struct FieldWords {
  const char* wrong;  // an illegal address
  const char* name;   // for the too-long message
};

// Indexed like AddressEntry::texts and AddressField; all three must keep the same order, since
// Refuse casts the index to the field.
constexpr FieldWords kWords[] = {
    {"Wrong IP address entered", "IP address"},
    {"Wrong mask address entered", "subnet mask"},
    {"Wrong gw address entered", "gateway address"},
    {"Wrong dns address entered", "DNS address"},
};

AddressVerdict Refuse(size_t index, QString message) {
  return {false, static_cast<AddressField>(index), std::move(message)};
}

}  // namespace

AddressVerdict CheckAddressEntry(const AddressEntry& entry) {
  if (!entry.dhcp) {
    for (size_t i = 0; i < entry.texts.size(); ++i) {
      if (!IsLegalIP(FromAnsi(entry.texts[i])))
        return Refuse(i, QString::fromLatin1(kWords[i].wrong));
    }
  }
  for (size_t i = 0; i < entry.texts.size(); ++i) {
    // Counts bytes as typed: 20 fit, 21 are refused.
    if (entry.texts[i].size() > kAddressFieldWidth) {
      return Refuse(i, TooLongMessage(QString::fromLatin1(kWords[i].name),
                                      static_cast<int>(kAddressFieldWidth)));
    }
  }
  // The default verdict is an acceptance.
  return {};
}

}  // namespace qx740
