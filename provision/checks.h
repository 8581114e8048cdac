#pragma once
// The checks apply's inputs share: a profile's settings, checked once as
// read and again with each box's values put in, as the window checks them.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "provision/profile.h"

namespace qx740::provision {

// Where the profile's settings were given, so that a problem names the line.
struct FieldPlaces {
  std::string file;
  int everywhere = -1;  // one line for all (a row of values), or -1
  // "section.key" and "section" (its header) to their lines.
  std::map<std::string, int> lines;

  // The key's line, else its section's, else 0.
  int Line(const std::string& section, const std::string& key) const;
};

// At most this many problems are kept, however broken the input: past
// them one more says that the rest are not listed, and every later one is
// dropped, so that a huge broken file cannot fill memory with messages.
inline constexpr size_t kMostProblems = 1000;

void AddProblem(std::vector<InputProblem>& problems, const std::string& file, int line,
                std::string message);

// Whether problems were dropped past kMostProblems (the list then holds
// kMostProblems and the note that says so).
bool ProblemsCut(const std::vector<InputProblem>& problems);

// Whether problems were found since the list held `first` of them; once
// the list is cut, every later check counts as failed, as its problems
// could not be kept.
bool ProblemsSince(const std::vector<InputProblem>& problems, size_t first);

// Checks every setting of the profile but the firmware files (checked as
// they are read): addresses, the SSID and the remote-printing texts.
void CheckSettings(const Profile& profile, const FieldPlaces& places,
                   std::vector<InputProblem>& problems);

// Box after box (apply --each): a fixed address of the profile ([wired] or
// [wifi] without dhcp) that no per-box column (wired_ip, wifi_ip, among
// `columns`, the columns the rows carry) changes would reach every box, and
// the boxes would take each other's address. One message per such section.
std::vector<std::string> SharedFixedAddresses(const Profile& profile,
                                              const std::set<std::string>& columns);

// What the box makes of the addresses that it reads otherwise than they
// look ("[wired] the IP address 192.168.010.021 is read by the box as
// 192.168.8.17 ..."), for a profile with a row's values put in.
std::vector<std::string> AddressReadingNotes(const Profile& profile);

// A server URL as a profile or a values file writes it: each "\n" written
// out as two characters is a line break (which the request builder sends as
// CR LF, like every other line break).
std::string ServerUrlFromFile(const std::string& text);

}  // namespace qx740::provision
