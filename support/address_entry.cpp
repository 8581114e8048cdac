#include "support/address_entry.h"

#include "support/ansi.h"
#include "support/field_limits.h"
#include "support/text.h"

namespace qx740 {
namespace {

struct FieldWords {
  Msg wrong;  // an illegal address
  Msg name;   // for the too-long message
};

constexpr FieldWords kWords[] = {
    {Msg::kWrongIp, Msg::kFieldIp},
    {Msg::kWrongMask, Msg::kFieldMask},
    {Msg::kWrongGateway, Msg::kFieldGateway},
    {Msg::kWrongDns, Msg::kFieldDns},
};

QString EnglishText(Msg id) {
  const std::string_view text = English(id);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

AddressVerdict Refuse(size_t index, bool tooLong) {
  const FieldWords& words = kWords[index];
  QString message =
      tooLong ? TooLongMessage(EnglishText(words.name), static_cast<int>(kAddressFieldWidth))
              : EnglishText(words.wrong);
  return {false, static_cast<AddressField>(index), std::move(message), tooLong,
          tooLong ? words.name : words.wrong};
}

}  // namespace

AddressVerdict CheckAddressEntry(const AddressEntry& entry) {
  if (!entry.dhcp) {
    for (size_t i = 0; i < entry.texts.size(); ++i) {
      if (!IsLegalIP(FromAnsi(entry.texts[i]))) return Refuse(i, false);
    }
  }
  for (size_t i = 0; i < entry.texts.size(); ++i) {
    if (entry.texts[i].size() > kAddressFieldWidth) {
      return Refuse(i, true);
    }
  }
  return {};
}

}  // namespace qx740
