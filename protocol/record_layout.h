#pragma once
// Each payload record described once: its fields' places and widths, the
// names by which messages speak of them, which hold a secret, and how a
// text becomes a field's bytes. The builders, the too-long checks, the
// frame dumps of --verbose, the secret wipes and the box model all read
// these tables, so no front end lays out a record or converts a field.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "protocol/records.h"

namespace qx740 {

// How a field's bytes are made and read.
enum class FieldForm {
  kInteger,    // a little-endian 32-bit number
  kText,       // local 8-bit text by the fixed-field rule
  kAddress,    // an IPv4 address as local 8-bit text, by the same rule
  kServerUrl,  // text whose every line break is sent as CR LF
};

struct RecordField {
  const char* field;  // the record member's name, in dumps and the box's state
  size_t offset;
  size_t width;
  const char* name;  // how a message names it: "The <name> is longer than ..."
  bool secret;       // masked in dumps, wiped after use
  FieldForm form;
};

struct RecordLayout {
  const char* record;
  size_t size;
  std::span<const RecordField> fields;
};

// clang-format off
#define QX740_FIELD(Record, member, name, secret, form) \
  RecordField{#member, offsetof(Record, member), sizeof(Record::member), name, secret, form}

inline constexpr RecordField kAddressFields[] = {
  QX740_FIELD(TEth0Par, dhcp, "DHCP",            false, FieldForm::kInteger),
  QX740_FIELD(TEth0Par, ip,   "IP address",      false, FieldForm::kAddress),
  QX740_FIELD(TEth0Par, mask, "subnet mask",     false, FieldForm::kAddress),
  QX740_FIELD(TEth0Par, gw,   "gateway address", false, FieldForm::kAddress),
  QX740_FIELD(TEth0Par, dns,  "DNS address",     false, FieldForm::kAddress),
};
inline constexpr RecordField kWifiNetworkFields[] = {
  QX740_FIELD(TWifi_Network_Par, ssid,       "SSID",       false, FieldForm::kText),
  QX740_FIELD(TWifi_Network_Par, encryption, "encryption", false, FieldForm::kText),
  QX740_FIELD(TWifi_Network_Par, algorithm,  "algorithm",  false, FieldForm::kText),
  QX740_FIELD(TWifi_Network_Par, password,   "password",   true,  FieldForm::kText),
};
inline constexpr RecordField kRemoteParamsFields[] = {
  QX740_FIELD(TMQTT, cfgfile,   "config file name", false, FieldForm::kText),
  QX740_FIELD(TMQTT, appid,     "App ID",           false, FieldForm::kText),
  QX740_FIELD(TMQTT, appkey,    "App Key",          true,  FieldForm::kText),
  QX740_FIELD(TMQTT, serverURL, "Server URL",       false, FieldForm::kServerUrl),
  QX740_FIELD(TMQTT, devsno,    "Device SN",        false, FieldForm::kText),
};
inline constexpr RecordField kFileInfoFields[] = {
  QX740_FIELD(TFileInfo, filename, "file name", false, FieldForm::kText),
  QX740_FIELD(TFileInfo, filesize, "file size", false, FieldForm::kInteger),
  QX740_FIELD(TFileInfo, crc,      "checksum",  false, FieldForm::kInteger),
};
inline constexpr RecordField kChunkHeadFields[] = {
  QX740_FIELD(TUploadChunkHead, addr, "chunk address", false, FieldForm::kInteger),
};
// clang-format on
#undef QX740_FIELD

// A request without a payload record. A layout rather than a null pointer:
// GCC's undefined-behaviour checks make a comparison with null no constant
// expression, and the catalogue's checks run at compile time.
inline constexpr RecordLayout kNoRecord{"", 0, {}};
inline constexpr RecordLayout kAddressLayout{"TEth0Par", sizeof(TEth0Par), kAddressFields};
inline constexpr RecordLayout kWifiNetworkLayout{"TWifi_Network_Par", sizeof(TWifi_Network_Par),
                                                 kWifiNetworkFields};
inline constexpr RecordLayout kRemoteParamsLayout{"TMQTT", sizeof(TMQTT), kRemoteParamsFields};
inline constexpr RecordLayout kFileInfoLayout{"TFileInfo", sizeof(TFileInfo), kFileInfoFields};
inline constexpr RecordLayout kChunkHeadLayout{"TUploadChunkHead", sizeof(TUploadChunkHead),
                                               kChunkHeadFields};

// Fields tile their record: in order, without gaps or overlaps, so a
// field added to a struct and not here (or the reverse) stops the build.
constexpr bool TilesRecord(const RecordLayout& layout) {
  size_t next = 0;
  for (const RecordField& field : layout.fields) {
    if (field.offset != next || field.width == 0) return false;
    if (field.form == FieldForm::kInteger && field.width != 4) return false;
    next += field.width;
  }
  return next == layout.size;
}
static_assert(TilesRecord(kNoRecord) && TilesRecord(kAddressLayout) &&
              TilesRecord(kWifiNetworkLayout) && TilesRecord(kRemoteParamsLayout) &&
              TilesRecord(kFileInfoLayout) && TilesRecord(kChunkHeadLayout));

// The field of layout named by its member name; a name the layout lacks
// stops the build where it is used in a constant expression.
constexpr const RecordField& FieldOf(const RecordLayout& layout, std::string_view member) {
  for (const RecordField& field : layout.fields) {
    if (std::string_view(field.field) == member) return field;
  }
  throw "no such field";  // never reached in a constant expression that compiles
}

// The index of the field of layout named by its member name.
constexpr size_t FieldIndex(const RecordLayout& layout, std::string_view member) {
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    if (std::string_view(layout.fields[i].field) == member) return i;
  }
  throw "no such field";
}

// The text of a text field at the start of record (which holds layout.size
// bytes): its bytes up to the first zero byte, as stored.
std::string ReadFieldText(const RecordField& field, const uint8_t* record);

// The number of an integer field.
int32_t ReadFieldInteger(const RecordField& field, const uint8_t* record);

}  // namespace qx740
