#pragma once
// The simulator's state as a JSON file that tests read: replaced whole by
// a rename, so a reader never sees half a file; private to the user because
// it holds the WiFi password and the application keys the boxes were sent.
// The new content goes to a temporary file made with mkstemp beside it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qx740::sim {

// Builds the state text with long base64 values spliced in after the dump:
// escaping and copying megabytes of firmware for each write would make an
// upload crawl.
class StateText {
 public:
  StateText();
  // A JSON value to put where base64 (which needs no escaping) belongs; it
  // must outlive Pieces().
  nlohmann::json Placeholder(std::string_view base64);
  // The pieces of the file: the dump of state with every placeholder
  // replaced by its quoted base64 text.
  std::vector<std::string_view> Pieces(const std::string& dumped) const;

 private:
  std::string marker_;  // random, so no text from a box can look like it
  std::vector<std::string_view> values_;
};

// Writes pieces, one after the other, as the new content of path.
bool WriteStateFile(const std::string& path, const std::vector<std::string_view>& pieces,
                    std::string* why);

// The state dumped for the file; texts that are not UTF-8 show as U+FFFD.
std::string DumpState(const nlohmann::json& state);

}  // namespace qx740::sim
