#pragma once
// The progress line of an upload on a terminal: bytes sent, rate and time
// left, rewritten in place.

#include <chrono>
#include <cstdint>
#include <string>

namespace qx740::cli {

// "1.5 KiB", "12 B", "3.2 MiB".
std::string FormatBytes(int64_t bytes);

// "name  1.0 KiB / 2.0 KiB  50%  512.0 KiB/s  0:01 left"; rate and time
// left are left out until some time has passed.
std::string FormatProgress(const std::string& name, int64_t sent, int64_t total,
                           double elapsedSeconds);

class ProgressLine {
 public:
  // enabled: a terminal is watching; otherwise every call does nothing.
  ProgressLine(bool enabled, std::string name, int64_t total);
  // Redraws at most ten times a second, and always for the last byte.
  void Update(int64_t sent);
  // Removes the line so that the next output starts on a clean line.
  void Clear();

 private:
  bool enabled_;
  std::string name_;
  int64_t total_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  bool drawn_ = false;
};

}  // namespace qx740::cli
