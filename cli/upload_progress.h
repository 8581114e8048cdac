#pragma once
// The progress line of an upload on a terminal: bytes sent, rate and time
// left, rewritten in place; while the box runs its closing check, the
// seconds waited for it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace qx740::cli {

// "1.5 KiB", "12 B", "3.2 MiB".
std::string FormatBytes(int64_t bytes);

// "name  1.0 KiB / 2.0 KiB  50%  512.0 KiB/s  0:01 left"; rate and time
// left are left out until some time has passed.
std::string FormatProgress(const std::string& name, int64_t sent, int64_t total,
                           double elapsedSeconds);

// "name  checking  3 s": the box checks the whole file before it answers.
std::string FormatChecking(const std::string& name, int waitedSeconds);

// The file's name on the line: "fw.bin", or "fw.bin (2 of 3)" when the
// upload has several files (number from 1).
std::string ProgressLabel(const std::string& name, size_t number, size_t count);

class ProgressLine {
 public:
  // enabled: a terminal is watching; otherwise every call does nothing.
  ProgressLine(bool enabled, std::string name, int64_t total);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Redraws at most ten times a second, and always for the last byte.
  void Update(int64_t sent);
  // The closing check is under way: the line counts the seconds waited,
  // once a second, until Clear().
  void Checking();
  // Removes the line so that the next output starts on a clean line.
  void Clear();

 private:
  void Draw(const std::string& text);
  void StopTicking();

  bool enabled_;
  std::string name_;
  int64_t total_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  bool drawn_ = false;
  // The check's ticker: redraws the line while the main thread waits for
  // the box's reply.
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread ticker_;
};

}  // namespace qx740::cli
