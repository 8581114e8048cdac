#include "protocol/record_builders.h"

#include <cstring>
#include <initializer_list>

#include "protocol/secret_wipe.h"
#include "support/fixed_text.h"

namespace qx740 {
namespace {

// One text for one field of the layout, named by its member.
struct FieldText {
  const char* member;
  std::string_view text;
  bool asStored = false;  // bytes as the box holds them: no conversion
};

// Puts text into its field in the field's form; false when it does not fit.
// Only the server URL is converted, so a secret is never copied.
bool PutField(const RecordField& field, uint8_t* record, const FieldText& given) {
  if (field.form == FieldForm::kServerUrl && !given.asStored) {
    return PutFixedText(record + field.offset, field.width, ServerUrlToBox(given.text));
  }
  return PutFixedText(record + field.offset, field.width, given.text);
}

// Builds Record from zero bytes with each text in its field, in the form
// the layout gives it; the first text that does not fit is the problem,
// and then nothing of the record is kept.
template <typename Record>
std::variant<Record, FieldProblem> Build(const RecordLayout& layout,
                                         std::initializer_list<FieldText> texts) {
  static_assert(std::is_trivially_copyable_v<Record>);
  std::variant<Record, FieldProblem> built{std::in_place_type<Record>};
  auto* bytes = reinterpret_cast<uint8_t*>(&std::get<Record>(built));
  std::memset(bytes, 0, sizeof(Record));
  for (const FieldText& given : texts) {
    const RecordField& field = layout.fields[FieldIndex(layout, given.member)];
    if (!PutField(field, bytes, given)) {
      WipeBytes(bytes, sizeof(Record));
      built = FieldProblem{&field, TooLongText(field.name, field.width)};
      return built;
    }
  }
  return built;
}

}  // namespace

std::optional<FieldProblem> CheckFits(const RecordField& field, std::string_view text) {
  const size_t size =
      field.form == FieldForm::kServerUrl ? ServerUrlToBox(text).size() : text.size();
  if (size <= field.width) return std::nullopt;
  return FieldProblem{&field, TooLongText(field.name, field.width)};
}

std::variant<TMQTT, FieldProblem> BuildRemoteParams(const RemoteTexts& texts) {
  return Build<TMQTT>(kRemoteParamsLayout, {{"cfgfile", texts.cfgfile},
                                            {"appid", texts.appid},
                                            {"appkey", texts.appkey},
                                            {"serverURL", texts.serverURL, texts.urlAsTheBoxHeldIt},
                                            {"devsno", texts.devsno}});
}

std::variant<TEth0Par, FieldProblem> BuildAddress(const AddressTexts& texts) {
  auto built = Build<TEth0Par>(kAddressLayout, {{"ip", texts.texts[0]},
                                                {"mask", texts.texts[1]},
                                                {"gw", texts.texts[2]},
                                                {"dns", texts.texts[3]}});
  if (TEth0Par* record = std::get_if<TEth0Par>(&built)) record->dhcp = texts.dhcp ? 1 : 0;
  return built;
}

std::variant<TWifi_Network_Par, FieldProblem> BuildWifiNetwork(const WifiNetworkTexts& texts) {
  return Build<TWifi_Network_Par>(kWifiNetworkLayout,
                                  {{"ssid", texts.ssid}, {"password", texts.password}});
}

std::variant<TFileInfo, FieldProblem> BuildFileInfo(const std::string& filename, uint32_t fileSize,
                                                    uint32_t crc) {
  auto built = Build<TFileInfo>(kFileInfoLayout, {{"filename", filename}});
  if (TFileInfo* record = std::get_if<TFileInfo>(&built)) {
    record->filesize = fileSize;
    record->crc = crc;
  }
  return built;
}

std::string ServerUrlToBox(std::string_view text) {
  std::string url;
  url.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      url += "\r\n";
    } else {
      url += c;
    }
  }
  return url;
}

std::string ServerUrlFromBox(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return text;
}

}  // namespace qx740
