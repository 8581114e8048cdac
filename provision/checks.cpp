/*
 * Checks a profile's settings and collects what is wrong as problems with a file and line.
 * CheckSettings walks the sections that are present and reports through AddProblem, which caps the
 * list, while FieldPlaces finds the line to name. SharedFixedAddresses and AddressReadingNotes
 * return plain texts instead, and ServerUrlFromFile converts the notation of one value.
 */
#include "provision/checks.h"

#include <QString>
#include <algorithm>

#include "protocol/record_builders.h"
#include "support/address_entry.h"

namespace qx740::provision {
namespace {

// In the order of the address entry's fields, since the verdict's field number indexes this table.
constexpr const char* kAddressKeys[] = {"ip", "mask", "gateway", "dns"};

void CheckAddress(const AddressEntry& entry, const std::string& section, const FieldPlaces& places,
                  std::vector<InputProblem>& problems) {
  // Reported once for the whole section; the addresses themselves are not judged then.
  if (DhcpWithAddresses(entry)) {
    AddProblem(problems, places.file, places.Line(section, "dhcp"),
               "dhcp = yes cannot be combined with ip, mask, gateway or dns");
    return;
  }
  const AddressVerdict verdict = CheckAddressEntry(entry);
  if (verdict.accepted) return;
  const auto field = static_cast<size_t>(verdict.field);
  AddProblem(problems, places.file, places.Line(section, kAddressKeys[field]), verdict.message);
}

void CheckFits(const std::string& text, const char* member, const std::string& key,
               const FieldPlaces& places, std::vector<InputProblem>& problems) {
  if (const auto problem = qx740::CheckFits(FieldOf(kRemoteParamsLayout, member), text)) {
    AddProblem(problems, places.file, places.Line("remote", key), problem->message);
  }
}

}  // namespace

// A non-negative everywhere overrides the table. Otherwise the search goes from exact to vague:
// with wired at 5 and wired.ip at 7, ip gives 7 and dns gives 5. An unknown section gives 0, which
// ToString leaves out.
int FieldPlaces::Line(const std::string& section, const std::string& key) const {
  if (everywhere >= 0) return everywhere;
  if (const auto found = lines.find(section + "." + key); found != lines.end())
    return found->second;
  if (const auto found = lines.find(section); found != lines.end()) return found->second;
  return 0;
}

// The list stops at kMostProblems + 1 entries: with a limit of 3, the fourth problem is replaced
// by the closing notice and a fifth is dropped. That extra entry is how ProblemsCut knows.
void AddProblem(std::vector<InputProblem>& problems, const std::string& file, int line,
                std::string message) {
  if (problems.size() < kMostProblems) {
    problems.push_back({file, line, std::move(message)});
  } else if (problems.size() == kMostProblems) {
    problems.push_back({file, 0,
                        "more than " + std::to_string(kMostProblems) +
                            " problems; the rest are neither listed nor counted"});
  }
}

bool ProblemsCut(const std::vector<InputProblem>& problems) {
  return problems.size() > kMostProblems;
}

// Here first is the list's size before a check. A cut list no longer grows, so it counts as having
// new problems.
bool ProblemsSince(const std::vector<InputProblem>& problems, size_t first) {
  return problems.size() != first || ProblemsCut(problems);
}

std::string InputProblem::ToString() const {
  if (line <= 0) return file + ": " + message;
  return file + ":" + std::to_string(line) + ": " + message;
}

void CheckSettings(const Profile& profile, const FieldPlaces& places,
                   std::vector<InputProblem>& problems) {
  if (profile.wired) CheckAddress(*profile.wired, "wired", places, problems);
  if (profile.wifiSsid) {
    const int line = places.Line("wifi", "ssid");
    if (profile.wifiSsid->empty()) {
      AddProblem(problems, places.file, line,
                 "the SSID is empty; give the name of the network to join");
    } else if (const auto problem =
                   qx740::CheckFits(FieldOf(kWifiNetworkLayout, "ssid"), *profile.wifiSsid)) {
      AddProblem(problems, places.file, line, problem->message);
    }
  }
  if (profile.wifiAddress) CheckAddress(*profile.wifiAddress, "wifi", places, problems);
  if (profile.remote) {
    const RemoteSettings& remote = *profile.remote;
    // The second argument names the record's member and the third the key in the file; they differ
    // for appid and app_id. The app key comes with the secrets, not the profile, and is not
    // checked here.
    CheckFits(remote.cfgfile, "cfgfile", "cfgfile", places, problems);
    CheckFits(remote.appId, "appid", "app_id", places, problems);
    CheckFits(remote.serverUrl, "serverURL", "server_url", places, problems);
    CheckFits(remote.deviceSn, "devsno", "device_sn", places, problems);
  }
}

std::vector<std::string> SharedFixedAddresses(const Profile& profile,
                                              const std::set<std::string>& columns) {
  std::vector<std::string> problems;
  const auto check = [&](const std::optional<AddressEntry>& entry, const char* section,
                         const char* column) {
    // A column of that name can give each box its own address, so the fixed one is no concern.
    if (!entry || entry->dhcp || columns.contains(column)) return;
    problems.push_back(std::string("--each would give every box the [") + section + "] address " +
                       entry->texts[0] + ": add a " + column +
                       " column to the values, use dhcp = yes, or give --same-address");
  };
  check(profile.wired, "wired", "wired_ip");
  check(profile.wifiAddress, "wifi", "wifi_ip");
  return problems;
}

std::vector<std::string> AddressReadingNotes(const Profile& profile) {
  std::vector<std::string> notes;
  const auto add = [&](const std::optional<AddressEntry>& entry, const char* section) {
    if (!entry) return;
    for (const AddressReading& reading : AddressesReadOtherwise(*entry))
      notes.push_back(std::string("[") + section + "] " + DescribeReading(reading));
  };
  add(profile.wired, "wired");
  add(profile.wifiAddress, "wifi");
  return notes;
}

std::string ServerUrlFromFile(const std::string& text) {
  std::string url;
  url.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a backslash followed by n is converted; other backslashes, one at the very end
    // included, are copied. Two backslashes and an n give one backslash and a line break.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      url += '\n';
      ++i;
    } else {
      url += text[i];
    }
  }
  return url;
}

}  // namespace qx740::provision
