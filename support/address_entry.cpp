#include "support/address_entry.h"

#include <algorithm>

#include "protocol/record_layout.h"
#include "support/dotted_address.h"
#include "support/fixed_text.h"
#include "support/fixed_texts.h"

namespace qx740 {
namespace {

// An illegal address, in the order ip, mask, gateway, DNS.
constexpr Msg kWrong[] = {Msg::kWrongIp, Msg::kWrongMask, Msg::kWrongGateway, Msg::kWrongDns};

std::string WrongText(size_t index) {
  return std::string(English(kWrong[index]));
}

// The address record's text fields in the same order, with their names and
// widths for the too-long message.
const RecordField& AddressRecordField(size_t index) {
  static constexpr const char* kMembers[] = {"ip", "mask", "gw", "dns"};
  return FieldOf(kAddressLayout, kMembers[index]);
}
static_assert(FieldOf(kAddressLayout, "ip").width == kAddressFieldWidth &&
              FieldOf(kAddressLayout, "dns").width == kAddressFieldWidth);

AddressVerdict Refuse(size_t index, std::string message) {
  return {false, static_cast<AddressField>(index), std::move(message)};
}

std::string DottedDecimal(uint32_t address) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!text.empty()) text += '.';
    text += std::to_string((address >> shift) & 0xFF);
  }
  return text;
}

}  // namespace

bool DhcpWithAddresses(const AddressEntry& entry) {
  return entry.dhcp && std::any_of(entry.texts.begin(), entry.texts.end(),
                                   [](const std::string& text) { return !text.empty(); });
}

std::vector<AddressReading> AddressesReadOtherwise(const AddressEntry& entry) {
  std::vector<AddressReading> readings;
  if (entry.dhcp) return readings;
  for (size_t i = 0; i < entry.texts.size(); ++i) {
    const std::optional<uint32_t> address = ReadDottedAddress(entry.texts[i]);
    if (!address) continue;
    std::string read = DottedDecimal(*address);
    if (read != entry.texts[i])
      readings.push_back({static_cast<AddressField>(i), entry.texts[i], std::move(read)});
  }
  return readings;
}

const char* AddressFieldName(AddressField field) {
  return AddressRecordField(static_cast<size_t>(field)).name;
}

std::string DescribeReading(const AddressReading& reading) {
  return std::string("the ") + AddressFieldName(reading.field) + " " + reading.typed +
         " is read by the box as " + reading.read +
         " (a number with a leading 0 is octal, with 0x hexadecimal)";
}

AddressVerdict CheckAddressEntry(const AddressEntry& entry) {
  if (!entry.dhcp) {
    for (size_t i = 0; i < entry.texts.size(); ++i) {
      if (!ReadDottedAddress(entry.texts[i])) return Refuse(i, WrongText(i));
    }
  }
  for (size_t i = 0; i < entry.texts.size(); ++i) {
    const RecordField& field = AddressRecordField(i);
    if (entry.texts[i].size() > field.width) {
      return Refuse(i, TooLongText(field.name, field.width));
    }
  }
  return {};
}

}  // namespace qx740
