#pragma once
// Secrets (the WiFi password, the app key) come from standard input, never
// from the command line, where other users could read them: one line, its
// newline removed. On a terminal the tool prompts and turns echo off. The
// secret lives in one fixed buffer that is wiped when it goes, never in a
// stream's buffer or a string that grows (and leaves copies behind).

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace qx740::cli {

class Secret {
 public:
  // Far above any field it goes to; a longer line is kept cut to this size
  // and marked too long, so that the caller refuses it.
  static constexpr size_t kCapacity = 1024;

  Secret() = default;
  ~Secret();
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  std::string_view View() const { return {bytes_.data(), size_}; }
  size_t Size() const { return size_; }
  bool TooLong() const { return tooLong_; }

 private:
  friend void ReadSecretInto(Secret& secret, int fd);
  std::array<char, kCapacity> bytes_{};
  size_t size_ = 0;
  bool tooLong_ = false;
};

// Reads the first line of fd straight from the descriptor (no stream buffer
// holds a copy), without its "\n" (and a "\r" before it); bytes after the
// line stay unread. End of input ends the line; empty input is an empty
// secret. A signal (Ctrl+C) ends the read at once, with what came so far.
void ReadSecretInto(Secret& secret, int fd);

// Reads the secret from standard input. On a terminal: prompts on stderr
// with echo off, unless mayPrompt is false (then fails with a usage error,
// so that --json never waits for a person). Ctrl+C, SIGTERM or SIGHUP
// ends the prompt at once with exit 130 (the echo back on, as on every way
// out).
void ReadSecret(Secret& secret, const std::string& prompt, bool mayPrompt);

}  // namespace qx740::cli
