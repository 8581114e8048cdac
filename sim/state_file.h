#pragma once
// The simulator's state as a JSON file that tests read: replaced whole by
// a rename, so a reader never sees half a file; private to the user because
// it holds the WiFi password and the application keys the box was sent.

#include <string>

#include <nlohmann/json.hpp>

namespace qx740::sim {

bool WriteStateFile(const std::string& path, const nlohmann::json& state, std::string* why);

}  // namespace qx740::sim
