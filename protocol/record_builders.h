#pragma once
// Requests built from the texts an operator gave: every front end (the
// window, the wizard, qx740ctl, the batch runner) hands its texts here and
// sends the record it gets, or words the problem it gets. A text that does
// not fit its field is refused, never cut.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/record_layout.h"
#include "protocol/records.h"

namespace qx740 {

// A text that does not fit its field: which one, its limit, and the
// message that says so ("The Server URL is longer than 256 bytes.").
struct FieldProblem {
  const RecordField* field;
  std::string message;
};

// The texts are views of the caller's local 8-bit texts, so that a secret
// is never copied here.

// The remote-printing parameters. The server URL is taken as typed: its
// line breaks become CR LF in the record.
struct RemoteTexts {
  std::string_view cfgfile, appid, appkey, serverURL, devsno;
  // The URL is the box's own bytes from a query, sent back unchanged
  // (whatever line breaks it holds), not a text typed by the operator.
  bool urlAsTheBoxHeldIt = false;
};

// The address settings, local 8-bit texts in the order ip, mask, gateway,
// DNS.
struct AddressTexts {
  bool dhcp = false;
  std::array<std::string, 4> texts;
};

// Encryption and algorithm are left empty: the box finds them itself.
struct WifiNetworkTexts {
  std::string_view ssid, password;
};

// Records holding a secret: the caller wipes the record once it is sent.
std::variant<TMQTT, FieldProblem> BuildRemoteParams(const RemoteTexts& texts);
std::variant<TEth0Par, FieldProblem> BuildAddress(const AddressTexts& texts);
std::variant<TWifi_Network_Par, FieldProblem> BuildWifiNetwork(const WifiNetworkTexts& texts);
std::variant<TFileInfo, FieldProblem> BuildFileInfo(const std::string& filename, uint32_t fileSize,
                                                    uint32_t crc);

// The problem of a text bound for field, if it does not fit (in the form
// the box receives it): for checks before anything is built.
std::optional<FieldProblem> CheckFits(const RecordField& field, std::string_view text);

// The server URL as the box stores it: each line break (CR LF, a lone LF,
// a lone CR) becomes CR LF, as a multi-line edit on the box's own desktop
// platform gives it.
std::string ServerUrlToBox(std::string_view text);

// The URL a box holds as lines for showing: each CR LF becomes one line
// break.
std::string ServerUrlFromBox(std::string_view bytes);

}  // namespace qx740
