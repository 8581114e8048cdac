#pragma once
// A batch profile: the settings `qx740ctl apply` gives box after box, read
// from a hand-edited INI file, plus the secrets (from a private file or the
// environment) and the per-box values (a CSV, one row per box).
//
// Everything is checked before any box is touched, with the checks the
// window uses; each problem names the file and the line.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/firmware_read.h"
#include "support/address_entry.h"

namespace qx740::provision {

// One problem in an input file: "<file>:<line>: <message>" (line 0: the
// file as a whole, e.g. it cannot be read).
struct InputProblem {
  std::string file;
  int line = 0;
  std::string message;
  std::string ToString() const;
};

struct RemoteSettings {
  std::string cfgfile = "mqtt.ini";
  std::string appId;
  std::string serverUrl;  // CR LF line breaks, as the box stores them
  std::string deviceSn;
};

struct Profile {
  std::string path;                         // the profile file as given
  std::optional<AddressEntry> wired;        // [wired]: absent = left alone
  std::optional<std::string> wifiSsid;      // [wifi] ssid: join this network
  std::optional<AddressEntry> wifiAddress;  // [wifi] dhcp / addresses
  std::optional<RemoteSettings> remote;     // [remote]
  // [firmware], in order, with absolute paths: read once while the profile
  // is checked, and shared by every box's copy of the profile.
  std::shared_ptr<const std::vector<FirmwareFile>> firmware =
      std::make_shared<const std::vector<FirmwareFile>>();
  bool restart = false;  // [finish] restart

  bool NeedsWifiPassword() const { return wifiSsid.has_value(); }
  bool NeedsAppKey() const { return remote.has_value(); }
};

// Reads and checks a profile. On any problem returns no profile and fills
// problems (all of them, in file order).
std::optional<Profile> LoadProfile(const std::string& path, std::vector<InputProblem>& problems);

// The secrets a profile needs. Wiped when destroyed.
class Secrets {
 public:
  Secrets() = default;
  ~Secrets();
  Secrets(const Secrets&) = delete;
  Secrets& operator=(const Secrets&) = delete;
  Secrets(Secrets&&) noexcept;
  Secrets& operator=(Secrets&&) noexcept;

  std::string wifiPassword;
  std::string appKey;
};

// From a secrets file (must be the user's own, not readable or writable by
// group or others, not a link), or, when secretsPath is empty, from the
// environment variables QX740_WIFI_PASSWORD and QX740_APP_KEY. Only what
// the profile needs is required; a missing one is a problem.
std::optional<Secrets> LoadSecrets(const std::string& secretsPath, const Profile& profile,
                                   std::vector<InputProblem>& problems);

// Per-box values: a CSV whose header row names profile fields
// (e.g. "device_sn", "app_id", "wifi_ssid", "wired_ip"), one row per box.
struct ValueRow {
  int line = 0;  // the row's line in the CSV (header is line 1)
  std::vector<std::pair<std::string, std::string>> fields;  // header name, value
  std::string key;                                          // the value of the table's key column
};

// A row's key names it in the ledger: its deviceSn when the CSV has that
// column, else its first column. Keys are unique and not empty, and so are
// the per-box addresses (wired_ip, wifi_ip): a CSV that repeats one is
// refused, naming both lines.
struct ValueTable {
  std::string path;
  int headerLine = 1;  // blank lines may come first
  std::vector<std::string> header;
  std::vector<ValueRow> rows;
  size_t keyColumn = 0;
  const std::string& KeyName() const { return header.at(keyColumn); }
};

std::optional<ValueTable> LoadValues(const std::string& path, std::vector<InputProblem>& problems);

// Whether every column of the table has something to change in the
// profile: deviceSn needs [remote], wired_ip needs [wired], wifiSsid
// needs an ssid in [wifi], wifi_ip needs [wifi]'s address settings. A
// column that does not is a problem on the header's line (a value that
// would be dropped must not pass unseen). WithValues checks this too.
bool CheckValuesAgainst(const Profile& profile, const ValueTable& table,
                        std::vector<InputProblem>& problems);

// The profile with one row's values put in, checked again as a whole; no
// profile when a value does not fit (problem names the CSV's line).
std::optional<Profile> WithValues(const Profile& profile, const ValueTable& table,
                                  const ValueRow& row, std::vector<InputProblem>& problems);

}  // namespace qx740::provision
