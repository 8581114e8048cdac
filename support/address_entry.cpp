#include "support/address_entry.h"

#include "protocol/record_layout.h"

#include "support/ansi.h"
#include "support/field_limits.h"
#include "support/text.h"

namespace qx740 {
namespace {

// An illegal address, in the order ip, mask, gateway, DNS.
constexpr const char* kWrong[] = {
    "Wrong IP address entered",
    "Wrong mask address entered",
    "Wrong gw address entered",
    "Wrong dns address entered",
};

// The address record's text fields in the same order, with their names and
// widths for the too-long message.
const RecordField& AddressRecordField(size_t index) {
  static constexpr const char* kMembers[] = {"ip", "mask", "gw", "dns"};
  return FieldOf(kAddressLayout, kMembers[index]);
}
static_assert(FieldOf(kAddressLayout, "ip").width == kAddressFieldWidth &&
              FieldOf(kAddressLayout, "dns").width == kAddressFieldWidth);

AddressVerdict Refuse(size_t index, QString message) {
  return {false, static_cast<AddressField>(index), std::move(message)};
}

}  // namespace

AddressVerdict CheckAddressEntry(const AddressEntry& entry) {
  if (!entry.dhcp) {
    for (size_t i = 0; i < entry.texts.size(); ++i) {
      if (!IsLegalIP(FromAnsi(entry.texts[i]))) return Refuse(i, QString::fromLatin1(kWrong[i]));
    }
  }
  for (size_t i = 0; i < entry.texts.size(); ++i) {
    const RecordField& field = AddressRecordField(i);
    if (entry.texts[i].size() > field.width) {
      return Refuse(i,
                    TooLongMessage(QString::fromLatin1(field.name), static_cast<int>(field.width)));
    }
  }
  return {};
}

}  // namespace qx740
