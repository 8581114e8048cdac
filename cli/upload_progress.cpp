#include "cli/upload_progress.h"

#include <cstdio>
#include <utility>

namespace qx740::cli {

// Units are powers of 1024: 1023 gives "1023 B" and 1536 gives "1.5 KiB".
std::string FormatBytes(int64_t bytes) {
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
  } else if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  }
  return text;
}

std::string FormatProgress(const std::string& name, int64_t sent, int64_t total,
                           double elapsedSeconds) {
  // Rounds down, so 999 of 1000 shows 99%; an empty upload shows 100%.
  const int percent = total > 0 ? static_cast<int>(sent * 100 / total) : 100;
  std::string line = name + "  " + FormatBytes(sent) + " / " + FormatBytes(total) + "  " +
                     std::to_string(percent) + "%";
  // Keeps both divisions below away from zero.
  if (elapsedSeconds > 0.05 && sent > 0) {
    const double rate = static_cast<double>(sent) / elapsedSeconds;
    // Rounded to whole seconds: 1024 of 2048 bytes after 2 s is 512 B/s, which leaves 2 s, shown
    // as "0:02".
    const auto left = static_cast<long long>(static_cast<double>(total - sent) / rate + 0.5);
    char tail[48];
    std::snprintf(tail, sizeof tail, "  %s/s  %lld:%02lld left",
                  FormatBytes(static_cast<int64_t>(rate)).c_str(), left / 60, left % 60);
    line += tail;
  }
  return line;
}

std::string FormatChecking(const std::string& name, int waitedSeconds) {
  return name + "  checking  " + std::to_string(waitedSeconds) + " s";
}

std::string ProgressLabel(const std::string& name, size_t number, size_t count) {
  if (count < 2) return name;
  return name + " (" + std::to_string(number) + " of " + std::to_string(count) + ")";
}

ProgressLine::ProgressLine(bool enabled, std::string name, int64_t total)
    : enabled_(enabled),
      name_(std::move(name)),
      total_(total),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

ProgressLine::~ProgressLine() {
  StopTicking();
}

void ProgressLine::Draw(const std::string& text) {
  // "\033[K" clears what a longer earlier line left behind.
  std::fprintf(stdout, "\r%s\033[K", text.c_str());
  std::fflush(stdout);
  drawn_ = true;
}

void ProgressLine::Update(int64_t sent) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && sent < total_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  Draw(FormatProgress(name_, sent, total_, elapsed));
}

void ProgressLine::Checking() {
  if (!enabled_ || ticker_.joinable()) return;
  std::lock_guard lock(mutex_);
  stop_ = false;
  Draw(FormatChecking(name_, 0));
  ticker_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    for (int waited = 1; !wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; });
         ++waited) {
      Draw(FormatChecking(name_, waited));
    }
  });
}

void ProgressLine::StopTicking() {
  if (!ticker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  ticker_.join();
}

void ProgressLine::Clear() {
  StopTicking();
  if (!enabled_ || !drawn_) return;
  std::fputs("\r\033[K", stdout);
  std::fflush(stdout);
  drawn_ = false;
}

}  // namespace qx740::cli
