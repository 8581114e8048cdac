#pragma once
// The checks apply's inputs share: a profile's settings, checked once as
// read and again with each box's values put in, as the window checks them.

#include <map>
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

void AddProblem(std::vector<InputProblem>& problems, const std::string& file, int line,
                std::string message);

// Checks every setting of the profile but the firmware files (checked as
// they are read): addresses, the SSID and the remote-printing texts.
void CheckSettings(const Profile& profile, const FieldPlaces& places,
                   std::vector<InputProblem>& problems);

// A server URL as the box stores it: each line break, and each "\n" written
// out as two characters, becomes CR LF.
std::string ServerUrlToBox(const std::string& text);

}  // namespace qx740::provision
