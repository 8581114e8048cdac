/*
 * Reads one line from a descriptor into a fixed buffer that is wiped on destruction. ReadSecret
 * takes piped input as it is, and on a terminal prompts and holds echo off for the length of the
 * read.
 */
#include "cli/secret_input.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cli/exit_codes.h"
#include "cli/output.h"
#include "protocol/secret_wipe.h"

namespace qx740::cli {
namespace {

// Restores the terminal's echo when the read is over, however it ends.
class EchoOff {
 public:
  EchoOff() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Still echoes the final newline, so that later output starts on a fresh line.
    quiet.c_lflag |= ECHONL;
    // TCSAFLUSH also discards input typed before echo went off. Only a successful change is undone
    // later.
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

Secret::~Secret() {
  WipeBytes(bytes_.data(), bytes_.size());
}

void ReadSecretInto(Secret& secret, int fd) {
  secret.size_ = 0;
  secret.tooLong_ = false;
  // One byte at a time: whatever follows the line is left for others.
  for (;;) {
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    if (secret.size_ < secret.bytes_.size()) {
      secret.bytes_[secret.size_++] = c;
    } else {
      // The rest of the line is still consumed, so it is not left for the next reader.
      secret.tooLong_ = true;
    }
    WipeBytes(&c, 1);
  }
  // "abc\r\n" arrives here as four bytes and ends as "abc".
  if (secret.size_ > 0 && secret.bytes_[secret.size_ - 1] == '\r') {
    secret.bytes_[--secret.size_] = 0;
  }
}

void ReadSecret(Secret& secret, const std::string& prompt, bool mayPrompt) {
  if (!StdinIsTerminal()) {
    ReadSecretInto(secret, STDIN_FILENO);
    return;
  }
  if (!mayPrompt) {
    FailUsage("with --json the " + prompt + " must come on standard input, not from a terminal");
  }
  std::fprintf(stderr, "%s: ", prompt.c_str());
  std::fflush(stderr);
  EchoOff echoOff;
  ReadSecretInto(secret, STDIN_FILENO);
}

}  // namespace qx740::cli
